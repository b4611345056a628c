#include "PosixDesktopServices.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool IsRegular(const std::string& strPath)
{
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

CDesktopServices* CDesktopServices::Default()
{
    static CPosixDesktopServices s_desktop;
    return &s_desktop;
}

CPosixDesktopServices::CPosixDesktopServices(std::string strOpener) : m_strOpener(std::move(strOpener))
{
}

bool CPosixDesktopServices::IsRegularFile(const std::string& strPath)
{
    return !strPath.empty() && IsRegular(strPath);
}

bool CPosixDesktopServices::IsExecutableFile(const std::string& strPath)
{
    return IsRegularFile(strPath) && ::access(strPath.c_str(), X_OK) == 0;
}

std::string CPosixDesktopServices::FindProgram(const std::string& strName)
{
    if (strName.empty())
        return std::string();
    if (strName.find('/') != std::string::npos)
        return strName;
    const char* pszPath = std::getenv("PATH");
    const std::string strSearch = pszPath ? pszPath : "/usr/local/bin:/usr/bin:/bin";
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = strSearch.find(':', nStart);
        std::string strFolder = strSearch.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        // An empty entry would mean the current folder, which is where a
        // planted program would be looked for first: it is not searched.
        if (!strFolder.empty() && strFolder[0] == '/') {
            const std::string strCandidate = strFolder + "/" + strName;
            if (IsRegular(strCandidate) && ::access(strCandidate.c_str(), X_OK) == 0)
                return strCandidate;
        }
        if (nEnd == std::string::npos)
            return std::string();
        nStart = nEnd + 1;
    }
}

bool CPosixDesktopServices::StartDetached(const std::string& strProgram, const std::vector<std::string>& arrArgs)
{
    if (strProgram.empty() || strProgram[0] != '/')
        return false;
    // Everything the children need is built before the fork: after it only
    // calls that are safe in a copy of a threaded process may be made.
    std::vector<std::string> arrStrings;
    arrStrings.push_back(strProgram);
    arrStrings.insert(arrStrings.end(), arrArgs.begin(), arrArgs.end());
    std::vector<char*> arrArgv;
    for (std::string& str : arrStrings)
        arrArgv.push_back(str.data());
    arrArgv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it unwritten.
    int arrPipe[2];
    if (::pipe2(arrPipe, O_CLOEXEC) != 0)
        return false;
    const pid_t nChild = ::fork();
    if (nChild < 0) {
        ::close(arrPipe[0]);
        ::close(arrPipe[1]);
        return false;
    }
    if (nChild == 0) {
        ::close(arrPipe[0]);
        ::setsid();
        const pid_t nGrandchild = ::fork();
        if (nGrandchild != 0)
            ::_exit(nGrandchild < 0 ? 1 : 0);
        const int nNull = ::open("/dev/null", O_RDONLY);
        if (nNull > 0) {
            ::dup2(nNull, STDIN_FILENO);
            ::close(nNull);
        }
        ::execv(arrArgv[0], arrArgv.data());
        const int nError = errno;
        [[maybe_unused]] ssize_t nWritten = ::write(arrPipe[1], &nError, sizeof nError);
        ::_exit(127);
    }
    ::close(arrPipe[1]);

    int nStatus = 0;
    while (::waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR) {
    }
    bool bStarted = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    if (bStarted) {
        int nError = 0;
        ssize_t nRead;
        while ((nRead = ::read(arrPipe[0], &nError, sizeof nError)) < 0 && errno == EINTR) {
        }
        bStarted = nRead == 0;
    }
    ::close(arrPipe[0]);
    return bStarted;
}

bool CPosixDesktopServices::OpenWithDesktop(const std::string& strTarget)
{
    const std::string strOpener = FindProgram(m_strOpener);
    if (strOpener.empty() || strTarget.empty())
        return false;
    return StartDetached(strOpener, {strTarget});
}
