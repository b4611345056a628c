// CDesktopServices over POSIX: programs are started by a double fork, so
// they belong to no one's session and are reaped at once, and the opener is
// "xdg-open" found on the search path (or a program the caller names). The
// opener is watched for a moment, since it tells that no program can show a
// file only by its exit status.
#pragma once

#include "DesktopServices.h"

inline constexpr const char* DesktopOpenerName = "xdg-open";
// How long an opener is watched: one that finds no program for a file says
// so by failing at once, while one that found a program either returns or
// becomes that program and stays.
inline constexpr int OpenerWatchMillis = 2000;

class CPosixDesktopServices : public CDesktopServices {
public:
    // strOpener: the opener program, a path or a bare name looked up on PATH.
    explicit CPosixDesktopServices(std::string strOpener = DesktopOpenerName);

    bool StartDetached(const std::string& strProgram, const std::vector<std::string>& arrArgs) override;
    bool OpenWithDesktop(const std::string& strTarget) override;
    bool IsExecutableFile(const std::string& strPath) override;
    bool IsRegularFile(const std::string& strPath) override;

    // The full path of a program: strName itself when it holds a '/', else
    // the first executable file of that name on PATH; "" when there is none.
    static std::string FindProgram(const std::string& strName);

private:
    // Starts strProgram detached and watches it for nWatchMillis: true when
    // it started and neither failed nor was killed within that time.
    static bool Start(const std::string& strProgram, const std::vector<std::string>& arrArgs, int nWatchMillis);

    std::string m_strOpener;
};
