/*
 * Runs one program in a forked child and hands its exit code and output back to the caller. The
 * child's two output streams go to files in a temporary folder, which the parent reads once the
 * child has ended, so a large output cannot fill a pipe and block the child.
 */
#include "CommandRunner.h"

#include "TempDir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

CommandResult RunCommand(const std::string& strProgram, const std::vector<std::string>& arrArgs,
                         const std::map<std::string, std::string>& mapEnv)
{
    CTempDir dir;
    const std::string strOutPath = dir.Path("out");
    const std::string strErrPath = dir.Path("err");
    CommandResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
        int nIn = ::open("/dev/null", O_RDONLY);
        int nOut = ::open(strOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nErr = ::open(strErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (nIn < 0 || nOut < 0 || nErr < 0)
            ::_exit(127);
        ::dup2(nIn, 0);
        ::dup2(nOut, 1);
        ::dup2(nErr, 2);
        // The child sets these in its own copy of the environment, so the calling process keeps
        // its variables unchanged.
        for (const auto& [strName, strValue] : mapEnv)
            ::setenv(strName.c_str(), strValue.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(strProgram.c_str()));
        for (const std::string& strArg : arrArgs)
            argv.push_back(const_cast<char*>(strArg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(strProgram.c_str(), argv.data());
        ::_exit(127);
    }
    int nStatus = 0;
    // A child ended by a signal fails WIFEXITED, which leaves nExitCode at -1.
    if (pid > 0 && ::waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus))
        result.nExitCode = WEXITSTATUS(nStatus);
    result.strOut = ReadWholeFile(strOutPath);
    result.strErr = ReadWholeFile(strErrPath);
    return result;
}
