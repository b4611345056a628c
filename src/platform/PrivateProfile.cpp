#include "platform/PrivateProfile.h"

#include <ini.h>

#include <strings.h>

namespace {

struct ProfileLookup {
    const std::string* pstrSection;
    const std::string* pstrKey;
    bool bFound = false;
    std::string strValue;
};

int OnProfileEntry(void* pUser, const char* pszSection, const char* pszName, const char* pszValue)
{
    auto* pLookup = static_cast<ProfileLookup*>(pUser);
    if (!pLookup->bFound && ::strcasecmp(pszSection, pLookup->pstrSection->c_str()) == 0 &&
        ::strcasecmp(pszName, pLookup->pstrKey->c_str()) == 0) {
        pLookup->bFound = true;
        pLookup->strValue = pszValue;
    }
    return 1;
}

} // namespace

std::string ReadProfileString(const std::string& strPath, const std::string& strSection, const std::string& strKey,
                              const std::string& strDefault, CEnv* pEnv)
{
    std::string strText;
    if (!pEnv->ReadWholeFile(strPath, &strText))
        return strDefault;

    ProfileLookup lookup{&strSection, &strKey, false, {}};
    // The parser goes on past lines it cannot read, like the system's own
    // reader does; only its failure to start at all means nothing was read.
    if (ini_parse_string(strText.c_str(), OnProfileEntry, &lookup) < 0 || !lookup.bFound)
        return strDefault;

    std::string& strValue = lookup.strValue;
    if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
        strValue.back() == strValue.front())
        strValue = strValue.substr(1, strValue.size() - 2);
    return strValue;
}
