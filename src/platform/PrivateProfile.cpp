/*
 * Finds one setting by loading the whole file and walking it line by line as views into that
 * buffer, so text is copied only for the returned value. A section state that only moves forward
 * decides which lines count. The first matching key ends the search, and every other way out gives
 * the caller's default.
 */
#include "platform/PrivateProfile.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view WhiteSpace = " \t\r\v\f";
constexpr char SectionStart = '[';
constexpr char SectionEnd = ']';
constexpr char KeyEnd = '=';

std::string_view TrimWhiteSpace(std::string_view strText)
{
    size_t nFirst = strText.find_first_not_of(WhiteSpace);
    if (nFirst == std::string_view::npos)
        return std::string_view();
    // The second search cannot fail, since a non-blank was just found: " a b\r" has its first at 1
    // and last at 3, giving "a b".
    return strText.substr(nFirst, strText.find_last_not_of(WhiteSpace) + 1 - nFirst);
}

bool EqualsIgnoringCase(std::string_view strA, std::string_view strB)
{
    // Folds ASCII letters only, whatever the locale; bytes of other UTF-8 characters must match
    // exactly.
    auto toLower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [&](char a, char b) { return toLower(a) == toLower(b); });
}

std::string_view WithoutQuotes(std::string_view strValue)
{
    // The size test keeps a lone quotation mark from serving as both ends.
    if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
        strValue.back() == strValue.front())
        return strValue.substr(1, strValue.size() - 2);
    return strValue;
}

} // namespace

std::string ReadProfileString(const std::string& strPath, const std::string& strSection, const std::string& strKey,
                              const std::string& strDefault, CEnv* pEnv)
{
    std::string strFile;
    if (!pEnv->ReadWholeFile(strPath, &strFile))
        return strDefault;

    std::string_view strText = strFile;
    if (strText.starts_with(ByteOrderMark))
        strText.remove_prefix(ByteOrderMark.size());

    // 0: before the wanted section; 1: in it; 2: past it.
    int nSectionState = 0;
    while (!strText.empty() && nSectionState < 2) {
        const size_t nLineEnd = strText.find('\n');
        const std::string_view strLine = TrimWhiteSpace(strText.substr(0, nLineEnd));
        // Consumed before any "continue" below, so every pass makes progress; a last line without
        // a line feed empties the text.
        strText.remove_prefix(nLineEnd == std::string_view::npos ? strText.size() : nLineEnd + 1);

        if (!strLine.empty() && strLine.front() == SectionStart) {
            const size_t nClose = strLine.find(SectionEnd);
            // An unclosed "[" neither ends the current section nor counts as a setting, even if it
            // holds "=".
            if (nClose == std::string_view::npos)
                continue;
            const bool bWanted = EqualsIgnoringCase(TrimWhiteSpace(strLine.substr(1, nClose - 1)), strSection);
            if (nSectionState == 1)
                nSectionState = 2;
            else if (bWanted)
                nSectionState = 1;
            continue;
        }
        if (nSectionState != 1)
            continue;
        const size_t nEquals = strLine.find(KeyEnd);
        if (nEquals == std::string_view::npos ||
            !EqualsIgnoringCase(TrimWhiteSpace(strLine.substr(0, nEquals)), strKey))
            continue;
        return std::string(WithoutQuotes(TrimWhiteSpace(strLine.substr(nEquals + 1))));
    }
    return strDefault;
}
