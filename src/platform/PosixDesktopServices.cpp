#include "PosixDesktopServices.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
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

namespace {

// What the children of a start tell the parent through the pipe.
enum class ChildReport : int { ExecFailed, Exited, Killed };
struct ChildMessage {
    ChildReport report;
    int nValue; // the errno of a failed exec, an exit status or a signal
};

void WriteMessage(int nFd, ChildReport report, int nValue)
{
    const ChildMessage message{report, nValue};
    [[maybe_unused]] ssize_t nWritten = ::write(nFd, &message, sizeof message);
}

} // namespace

bool CPosixDesktopServices::StartDetached(const std::string& strProgram, const std::vector<std::string>& arrArgs)
{
    return Start(strProgram, arrArgs, 0);
}

bool CPosixDesktopServices::Start(const std::string& strProgram, const std::vector<std::string>& arrArgs,
                                  int nWatchMillis)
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

    // The grandchild reports a failed exec through this pipe (a successful
    // exec closes its end unwritten); the child, which watches the
    // grandchild for nWatchMillis, reports an end within that time.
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
        if (nGrandchild < 0)
            ::_exit(1);
        if (nGrandchild > 0) {
            const timespec pause{0, 10 * 1000 * 1000};
            for (int nWaited = 0; nWaited < nWatchMillis; nWaited += 10) {
                int nStatus = 0;
                if (::waitpid(nGrandchild, &nStatus, WNOHANG) == nGrandchild) {
                    if (WIFEXITED(nStatus))
                        WriteMessage(arrPipe[1], ChildReport::Exited, WEXITSTATUS(nStatus));
                    else
                        WriteMessage(arrPipe[1], ChildReport::Killed, WTERMSIG(nStatus));
                    break;
                }
                ::nanosleep(&pause, nullptr);
            }
            ::_exit(0);
        }
        const int nNull = ::open("/dev/null", O_RDONLY);
        if (nNull > 0) {
            ::dup2(nNull, STDIN_FILENO);
            ::close(nNull);
        }
        ::execv(arrArgv[0], arrArgv.data());
        WriteMessage(arrPipe[1], ChildReport::ExecFailed, errno);
        ::_exit(127);
    }
    ::close(arrPipe[1]);

    int nStatus = 0;
    while (::waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR) {
    }
    bool bStarted = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    // Read until both children have closed the pipe: a report of a failed
    // exec or of an unsuccessful end within the watch means not started.
    for (ChildMessage message{}; bStarted;) {
        ssize_t nRead;
        while ((nRead = ::read(arrPipe[0], &message, sizeof message)) < 0 && errno == EINTR) {
        }
        if (nRead != static_cast<ssize_t>(sizeof message))
            break;
        if (message.report != ChildReport::Exited || message.nValue != 0)
            bStarted = false;
    }
    ::close(arrPipe[0]);
    return bStarted;
}

bool CPosixDesktopServices::OpenWithDesktop(const std::string& strTarget)
{
    const std::string strOpener = FindProgram(m_strOpener);
    if (strOpener.empty() || strTarget.empty())
        return false;
    return Start(strOpener, {strTarget}, OpenerWatchMillis);
}
