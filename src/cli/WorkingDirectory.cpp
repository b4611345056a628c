#include "WorkingDirectory.h"

#include "maintenance/HelperLibrary.h"

#include <iostream>

bool ResolveWorkingDir(CEnv* pEnv, const std::string& strGiven, std::string* pstrDir, bool bQuiet)
{
    std::string strDir = strGiven;
    const bool bFromSettings = strDir.empty();
    if (bFromSettings) {
        CHelperLibrary helper;
        strDir = helper.QueryWorkingDirectory();
        if (strDir.empty()) {
            if (!bQuiet)
                std::cerr << "pelloquin: Zarvell's working directory is unknown: the start-up helper "
                          << (helper.IsLoaded() ? "named none" : "could not be loaded")
                          << "; give it with --workdir DIR\n";
            return false;
        }
        // Zarvell's settings are read from wherever this program was
        // started: a relative folder there would be a different one each time.
        if (strDir[0] != '/') {
            if (!bQuiet)
                std::cerr << "pelloquin: Zarvell's settings name a relative working directory, " << strDir
                          << "; set a full path there, or give one with --workdir DIR\n";
            return false;
        }
    }
    if (!pEnv->IsDirectory(strDir)) {
        if (!bQuiet)
            std::cerr << "pelloquin: the working directory " << strDir
                      << (bFromSettings ? " that Zarvell's settings name" : "")
                      << (pEnv->PathExists(strDir) ? " is not a folder\n" : " does not exist\n");
        return false;
    }
    // A relative folder is made absolute, so that the paths printed and
    // logged name it from anywhere; an absolute one is kept as given, as the
    // notes of interrupted runs name mailboxes below it.
    std::string strCanonical;
    if (strDir[0] != '/' && pEnv->GetCanonicalPath(strDir, &strCanonical) && !strCanonical.empty())
        strDir = strCanonical;
    if (strDir.back() != '/')
        strDir += '/';
    *pstrDir = strDir;
    return true;
}
