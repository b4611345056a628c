#include "WorkingDirectory.h"

#include "maintenance/HelperLibrary.h"

#include <iostream>

bool ResolveWorkingDir(CEnv* pEnv, const std::string& strGiven, std::string* pstrDir, bool bQuiet)
{
    std::string strDir = strGiven;
    if (strDir.empty()) {
        CHelperLibrary helper;
        strDir = helper.QueryWorkingDirectory();
        if (strDir.empty()) {
            if (bQuiet)
                return false;
            std::cerr << "pelloquin: Zarvell's working directory is unknown: the start-up helper "
                      << (helper.IsLoaded() ? "named none" : "could not be loaded") << "; give it with --workdir DIR\n";
            return false;
        }
    }
    if (!pEnv->IsDirectory(strDir)) {
        if (bQuiet)
            return false;
        std::cerr << "pelloquin: the working directory " << strDir << " is not a folder\n";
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
