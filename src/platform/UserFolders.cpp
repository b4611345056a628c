#include "UserFolders.h"

#include <cstdlib>

std::string CUserFolders::StateFolder()
{
    // A relative value is to be ignored, as the rules say.
    const char* pszState = std::getenv("XDG_STATE_HOME");
    if (pszState && *pszState == '/')
        return pszState;
    const char* pszHome = std::getenv("HOME");
    if (pszHome && *pszHome)
        return std::string(pszHome) + "/.local/state";
    return std::string();
}
