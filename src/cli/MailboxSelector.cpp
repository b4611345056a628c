/*
 * Resolves typed names to mailbox keys. Select unescapes each name and runs it past every base
 * path, with RelativeName cutting the working directory off so that Matches compares like with
 * like. The chosen keys gather in a map, which removes duplicates and sorts them. The output
 * vector is written only once every name has matched something.
 */
#include "MailboxSelector.h"

#include "NameText.h"

#include <fnmatch.h>

#include <utility>

CMailboxSelector::CMailboxSelector(const std::map<uint64_t, std::string>& mapBases, std::string strWorkDir)
    : m_mapBases(mapBases), m_strWorkDir(std::move(strWorkDir))
{
}

std::string CMailboxSelector::RelativeName(const std::string& strBase) const
{
    return strBase.compare(0, m_strWorkDir.size(), m_strWorkDir) == 0 ? strBase.substr(m_strWorkDir.size()) : strBase;
}

bool CMailboxSelector::Matches(const std::string& strName, const std::string& strRelative) const
{
    if (strRelative == strName)
        return true;
    // A folder: the mailbox lies below it.
    const std::string strFolder = !strName.empty() && strName.back() == '/' ? strName : strName + "/";
    // The closing slash keeps "Mail" from taking "Mailing/Sent".
    if (strRelative.compare(0, strFolder.size(), strFolder) == 0)
        return true;
    // A pattern matches the mailbox itself or one of the folders above it.
    for (size_t nSlash = strRelative.size(); nSlash != std::string::npos && nSlash > 0;
         nSlash = strRelative.rfind('/', nSlash - 1)) {
        const std::string strPrefix = strRelative.substr(0, nSlash);
        if (::fnmatch(strName.c_str(), strPrefix.c_str(), FNM_PATHNAME) == 0)
            return true;
    }
    return false;
}

bool CMailboxSelector::Select(const std::vector<std::string>& arrNames, std::vector<uint64_t>* pArrKeys,
                              std::string* pstrUnmatched) const
{
    std::map<uint64_t, bool> mapChosen;
    for (const std::string& strGiven : arrNames) {
        const std::string strName = CNameText::Unescape(strGiven);
        bool bAny = false;
        for (const auto& [nKey, strBase] : m_mapBases) {
            if (Matches(strName, RelativeName(strBase))) {
                mapChosen[nKey] = true;
                bAny = true;
            }
        }
        // Fails at the first name without a match and leaves *pArrKeys as it was.
        if (!bAny) {
            *pstrUnmatched = strGiven;
            return false;
        }
    }
    pArrKeys->clear();
    for (const auto& entry : mapChosen)
        pArrKeys->push_back(entry.first);
    return true;
}
