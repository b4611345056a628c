#include "LinuxHostProcesses.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A process can end while its /proc entry is being read; the read then fails
// with ESRCH, which only means "not a host any more". Whatever was read up to
// an error is returned, so the caller treats a vanished process as a stranger.
std::string ReadSmallFile(const std::string& strPath)
{
    std::string strText;
    int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return strText;
    char buffer[4096];
    for (;;) {
        ssize_t nRead = ::read(fd, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        strText.append(buffer, static_cast<size_t>(nRead));
    }
    ::close(fd);
    return strText;
}

bool IsProcessId(const char* pszName)
{
    if (!*pszName)
        return false;
    for (const char* p = pszName; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

// What /proc/<pid>/status says of a process: its real user id, its state
// letter and its kernel name. The kernel writes the name as it stands in
// "comm", only with line feeds and backslashes escaped, which changes no
// name that ends in a host program's name behind a separator into one that
// does not, or the other way round; so one read answers all three.
struct ProcessStatusLines {
    unsigned nUid = 0;
    char cState = 0;
    std::string strName;
};

bool ReadProcessStatus(const std::string& strProcessDir, ProcessStatusLines* pStatus)
{
    std::istringstream in(ReadSmallFile(strProcessDir + "/status"));
    bool bUid = false;
    bool bState = false;
    bool bName = false;
    std::string strLine;
    while (std::getline(in, strLine) && !(bUid && bState && bName)) {
        std::istringstream fields(strLine);
        std::string strKey;
        fields >> strKey;
        if (strKey == "Uid:") {
            bUid = static_cast<bool>(fields >> pStatus->nUid);
        } else if (strKey == "State:") {
            std::string strState;
            bState = static_cast<bool>(fields >> strState) && !strState.empty();
            if (bState)
                pStatus->cState = strState[0];
        } else if (strKey == "Name:" && !bName) {
            // The name is everything behind the tab, spaces included.
            const size_t nTab = strLine.find('\t');
            pStatus->strName = nTab == std::string::npos ? std::string() : strLine.substr(nTab + 1);
            bName = true;
        }
    }
    return bUid && bState;
}

} // namespace

CHostProcesses* CHostProcesses::Default()
{
    const char* pszRoot = std::getenv(ProcessTableVariable);
    static CLinuxHostProcesses s_processes(CEnv::Default(), pszRoot && *pszRoot ? pszRoot : ProcessTableRoot);
    return &s_processes;
}

CLinuxHostProcesses::CLinuxHostProcesses(CEnv* pEnv, std::string strProcRoot)
    : m_pEnv(pEnv), m_strProcRoot(std::move(strProcRoot))
{
}

bool CLinuxHostProcesses::IsHostProgramName(const std::string& strName)
{
    size_t nSlash = strName.find_last_of("/\\");
    std::string strBase = nSlash == std::string::npos ? strName : strName.substr(nSlash + 1);
    return strBase == HostProgramName || strBase == HostProgramFile;
}

bool CLinuxHostProcesses::IsHostInstance(const std::string& strProcessDir, unsigned nUid)
{
    ProcessStatusLines status;
    if (!ReadProcessStatus(strProcessDir, &status) || status.nUid != nUid)
        return false;
    if (status.cState == 'Z' || status.cState == 'X')
        return false;
    if (IsHostProgramName(status.strName))
        return true;

    std::string strCmdline = ReadSmallFile(strProcessDir + "/cmdline");
    std::string strArgv0 = strCmdline.substr(0, strCmdline.find('\0'));
    return !strArgv0.empty() && IsHostProgramName(strArgv0);
}

std::vector<int> CLinuxHostProcesses::FindInstances()
{
    std::vector<int> arrPids;
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(m_strProcRoot.c_str()), ::closedir);
    if (!pDir)
        return arrPids;
    unsigned nUid = static_cast<unsigned>(::getuid());
    while (struct dirent* pEntry = ::readdir(pDir.get())) {
        if (!IsProcessId(pEntry->d_name))
            continue;
        if (IsHostInstance(m_strProcRoot + "/" + pEntry->d_name, nUid))
            arrPids.push_back(static_cast<int>(std::strtol(pEntry->d_name, nullptr, 10)));
    }
    return arrPids;
}

bool CLinuxHostProcesses::RequestClose(int nPid)
{
    return nPid > 0 && ::kill(static_cast<pid_t>(nPid), SIGTERM) == 0;
}

uint64_t CLinuxHostProcesses::NowMillis()
{
    return m_pEnv->NowMillis();
}

void CLinuxHostProcesses::SleepMillis(unsigned nMillis)
{
    m_pEnv->SleepMillis(nMillis);
}
