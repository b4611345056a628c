#include "WorkingDirectory.h"

#include "maintenance/HelperLibrary.h"

#include <iostream>

bool ResolveWorkingDir(CEnv* pEnv, const std::string& strGiven, std::string* pstrDir)
{
    std::string strDir = strGiven;
    if (strDir.empty()) {
        CHelperLibrary helper;
        strDir = helper.QueryWorkingDirectory();
        if (strDir.empty()) {
            std::cerr << "pelloquin: Zarvell's working directory is unknown: the start-up helper "
                      << (helper.IsLoaded() ? "named none" : "could not be loaded")
                      << "; give it with --workdir DIR\n";
            return false;
        }
    }
    if (!pEnv->IsDirectory(strDir)) {
        std::cerr << "pelloquin: the working directory " << strDir << " is not a folder\n";
        return false;
    }
    if (strDir.back() != '/')
        strDir += '/';
    *pstrDir = strDir;
    return true;
}
