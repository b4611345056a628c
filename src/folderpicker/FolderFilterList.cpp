/*
 * Builds the choices of the file type box from a text of description|pattern pairs. The
 * folders-only entry goes first, followed by the caller's pairs or the default, and Parse cuts the
 * joined text with Split and Trim.
 */
#include "folderpicker/FolderFilterList.h"

#include "folderpicker/FolderPickerTexts.h"

namespace {

constexpr char FieldSeparator = '|';
constexpr char PatternSeparator = ';';
constexpr const char* FilterBlanks = " \t";
// Windows-style patterns whose meaning differs from a plain name pattern.
constexpr const char* NoFilePattern = ".";
constexpr const char* AnyFilePattern = "*.*";
// "*.*" must also list files whose names have no dot.
constexpr const char* EveryNamePattern = "*";

// Empty parts are kept, so positions stay paired: "a|b|" gives "a", "b" and "".
std::vector<std::string> Split(const std::string& strText, char cSeparator)
{
    std::vector<std::string> arrParts;
    size_t nStart = 0;
    for (size_t nEnd = strText.find(cSeparator); nEnd != std::string::npos; nEnd = strText.find(cSeparator, nStart)) {
        arrParts.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    arrParts.push_back(strText.substr(nStart));
    return arrParts;
}

std::string Trim(const std::string& strText)
{
    const size_t nFirst = strText.find_first_not_of(FilterBlanks);
    if (nFirst == std::string::npos)
        return std::string();
    // For "  a b " the first kept index is 2 and the last 4, so 3 characters remain: "a b".
    return strText.substr(nFirst, strText.find_last_not_of(FilterBlanks) - nFirst + 1);
}

} // namespace

// An empty extra text counts as given and adds nothing; only an absent one brings in the default.
// Parse reads m_strFilter, which must therefore be initialised first.
CFolderFilterList::CFolderFilterList(const std::optional<std::string>& strExtra)
    : m_strFilter(std::string(FolderPickerFoldersOnlyFilter) + strExtra.value_or(FolderPickerAllFilesFilter)),
      m_arrFilters(Parse(m_strFilter))
{
}

std::vector<FolderFilter> CFolderFilterList::Parse(const std::string& strFilterText)
{
    const std::vector<std::string> arrFields = Split(strFilterText, FieldSeparator);
    std::vector<FolderFilter> arrFilters;
    // A last field without a partner is ignored.
    for (size_t i = 0; i + 1 < arrFields.size(); i += 2) {
        // An empty description ends the list, whatever follows.
        if (arrFields[i].empty())
            break;
        FolderFilter filter{arrFields[i], {}};
        bool bAnyPattern = false;
        for (const std::string& strRaw : Split(arrFields[i + 1], PatternSeparator)) {
            const std::string strPattern = Trim(strRaw);
            if (strPattern.empty())
                continue;
            // "." counts as a pattern but adds none, so its entry survives with an empty list,
            // meaning folders only. A field of blanks and semicolons drops the entry.
            bAnyPattern = true;
            if (strPattern == NoFilePattern)
                continue;
            filter.arrPatterns.push_back(strPattern == AnyFilePattern ? EveryNamePattern : strPattern);
        }
        if (bAnyPattern)
            arrFilters.push_back(std::move(filter));
    }
    return arrFilters;
}
