// Starting outside programs the way a desktop user would: a program started
// on its own (it outlives this one and is not waited for), or a file handed
// to the desktop's opener, which picks the program that shows it. Behind an
// interface so that tests can point the opener at a program of their own.
#pragma once

#include <string>
#include <vector>

class CDesktopServices {
public:
    virtual ~CDesktopServices() = default;

    // The desktop of the real operating system.
    static CDesktopServices* Default();

    // Starts the program strProgram (an absolute path) with arrArgs in a
    // session of its own, not waited for. True when the program is running;
    // false when it could not be started (nothing is left behind then). Any
    // thread.
    virtual bool StartDetached(const std::string& strProgram, const std::vector<std::string>& arrArgs) = 0;

    // Hands strTarget (a file path) to the desktop's opener, started as by
    // StartDetached, and waits a moment for it. False when the opener could
    // not be started or failed within that moment (it found no program for
    // the file); true when it succeeded or is still running. Any thread; the
    // caller waits at most that moment.
    virtual bool OpenWithDesktop(const std::string& strTarget) = 0;

    // True when strPath names a regular file this user may execute.
    virtual bool IsExecutableFile(const std::string& strPath) = 0;
    // True when strPath names a regular file.
    virtual bool IsRegularFile(const std::string& strPath) = 0;
};
