// CHostProcesses over Linux's /proc. A host instance is a live process of the
// calling user (same real user id) whose program name is "ZVL" or "ZVL.exe":
// either its kernel name or the file-name part of its argv[0] says so. Under
// a Windows compatibility layer argv[0] may be a Windows path, so both '/'
// and '\' end a folder there. Zombies have already ended and are not
// counted. Closing is SIGTERM. A process costs one read of its status (user,
// state and kernel name), and one of its command line only when it is the
// caller's, alive, and its kernel name is not the host's.
// Any thread; pEnv must outlive it.
#pragma once

#include "Env.h"
#include "HostProcesses.h"

#include <string>

// Where the kernel's process table is mounted.
inline constexpr const char* ProcessTableRoot = "/proc";
// Names another folder to read as the process table instead: the tests give
// each program they start one of its own, so that the stand-ins for Zarvell
// one test starts are never seen, asked about or closed by another.
inline constexpr const char* ProcessTableVariable = "PELLOQUIN_PROCESS_TABLE";

class CLinuxHostProcesses : public CHostProcesses {
public:
    // pEnv serves the clock and the pause; strProcRoot is where the process
    // table is mounted.
    CLinuxHostProcesses(CEnv* pEnv, std::string strProcRoot);

    std::vector<int> FindInstances() override;
    bool RequestClose(int nPid) override;
    uint64_t NowMillis() override;
    void SleepMillis(unsigned nMillis) override;

    // True when a program named strName (a kernel name or an argv[0]) is the host.
    static bool IsHostProgramName(const std::string& strName);

private:
    bool IsHostInstance(const std::string& strProcessDir, unsigned nUid);

    CEnv* m_pEnv;
    std::string m_strProcRoot;
};
