#include "headers/HeaderFields.h"

#include "headers/TextRules.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Searched in this order; the first one found decides where the date ends,
// even when another one stands earlier in the text.
constexpr std::array<std::string_view, 14> ZoneMarkers = {
    "+", "-", "\"GMT\"", "(GMT)", "GMT", "MDT", "MST", "UT", "EST", "EDT", "CST", "CDT", "PST", "PDT",
};

bool HasDigit(std::string_view strText)
{
    return std::any_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// strName, case ignored, stands in strText at nPos.
bool NameAt(std::string_view strText, std::size_t nPos, std::string_view strName)
{
    if (strText.size() - nPos < strName.size())
        return false;
    for (std::size_t i = 0; i < strName.size(); ++i) {
        if (TextRules::ToLowerByte(strText[nPos + i]) != TextRules::ToLowerByte(strName[i]))
            return false;
    }
    return true;
}

// The first line feed at or after nFrom that ends a line once tab
// continuations are joined (one not followed by a tab); npos when none.
std::size_t JoinedLineEnd(std::string_view strText, std::size_t nFrom)
{
    for (;;) {
        const std::size_t nFeed = strText.find('\n', nFrom);
        if (nFeed == std::string_view::npos || nFeed + 1 == strText.size() || strText[nFeed + 1] != '\t')
            return nFeed;
        nFrom = nFeed + 2;
    }
}

// The normalised date of a raw date text. Joining continuations may turn
// line breaks into the spaces that separate words, so a text holding any is
// joined first, into *pstrJoined.
std::string_view NormalizedDateOf(std::string_view strRawDate, std::string* pstrJoined)
{
    if (!TextRules::HasTabContinuation(strRawDate))
        return CHeaderFields::NormalizeDateView(strRawDate);
    pstrJoined->clear();
    TextRules::AppendJoinedTabContinuations(*pstrJoined, strRawDate);
    return CHeaderFields::NormalizeDateView(*pstrJoined);
}

} // namespace

// Every search the field rules make is a search for a name that holds no
// white space, and joining continuations changes nothing but white space;
// so a name found in the joined, lower-cased text stands at the same place,
// in any case, in the text itself. One pass over the text's line feeds and
// one over its colons therefore find all of them, and only a value that is
// asked for is ever joined.
CHeaderFields::CHeaderFields(std::string_view strHeader, bool bLineEndFollows)
    : m_strText(strHeader), m_bLineEndFollows(bLineEndFollows)
{
    std::size_t nFromValue = std::string_view::npos;
    std::size_t nSubjectValue = std::string_view::npos;
    std::size_t nPriorityValue = std::string_view::npos;
    // Names still to be found at line starts.
    int nMissing = 3;
    // A line starts at the text's beginning and behind every "\r\n"; a bare
    // "\n" does not start one.
    auto checkLineStart = [&](std::size_t i) {
        const char c = TextRules::ToLowerByte(strHeader[i]);
        if (c == 'f' && nFromValue == std::string_view::npos && NameAt(strHeader, i, FromName)) {
            nFromValue = i + FromName.size();
            --nMissing;
        } else if (c == 's' && nSubjectValue == std::string_view::npos && NameAt(strHeader, i, SubjectName)) {
            nSubjectValue = i + SubjectName.size();
            --nMissing;
        } else if (c == 'x' && nPriorityValue == std::string_view::npos && NameAt(strHeader, i, PriorityName)) {
            nPriorityValue = i + PriorityName.size();
            --nMissing;
        }
    };
    const std::size_t nSize = strHeader.size();
    const char* const pText = strHeader.data();
    // Line starts are found by their line feeds, and the two names searched
    // anywhere by the colon they end with: both bytes are rare, so the
    // library's search skips most of the text.
    if (nSize > 0)
        checkLineStart(0);
    for (std::size_t i = 1; i < nSize && nMissing > 0;) {
        const void* pFeed = std::memchr(pText + i, '\n', nSize - i);
        if (!pFeed)
            break;
        i = static_cast<std::size_t>(static_cast<const char*>(pFeed) - pText);
        if (pText[i - 1] == '\r' && i + 1 < nSize)
            checkLineStart(i + 1);
        ++i;
    }
    for (std::size_t i = 0; i < nSize;) {
        if (m_nReceivedEnd != std::string_view::npos && m_nDateEnd != std::string_view::npos)
            break;
        const void* pColon = std::memchr(pText + i, ':', nSize - i);
        if (!pColon)
            break;
        i = static_cast<std::size_t>(static_cast<const char*>(pColon) - pText);
        const std::size_t nEnd = i + 1;
        if (m_nReceivedEnd == std::string_view::npos && nEnd >= ReceivedName.size() &&
            NameAt(strHeader, nEnd - ReceivedName.size(), ReceivedName))
            m_nReceivedEnd = nEnd;
        if (m_nDateEnd == std::string_view::npos && nEnd >= DateName.size() &&
            NameAt(strHeader, nEnd - DateName.size(), DateName))
            m_nDateEnd = nEnd;
        i = nEnd;
    }
    m_strRawFrom = RawValueFrom(nFromValue);
    m_strRawSubject = RawValueFrom(nSubjectValue);
    m_strRawPriority = RawValueFrom(nPriorityValue);
}

// A field's value runs to the end of its line, continuations included; the
// last line of the text ends with the text.
std::string_view CHeaderFields::RawValueFrom(std::size_t nValueStart) const
{
    if (nValueStart == std::string_view::npos)
        return std::string_view();
    std::size_t nEnd = JoinedLineEnd(m_strText, nValueStart);
    if (nEnd == std::string_view::npos)
        nEnd = m_strText.size();
    return TextRules::TrimView(m_strText.substr(nValueStart, nEnd - nValueStart));
}

bool CHeaderFields::IsHighPriority() const
{
    // The joined value differs from the raw one only inside white space,
    // where the leading number has already ended.
    const std::string_view strNumber = m_strRawPriority.substr(0, m_strRawPriority.find('('));
    if (strNumber.empty())
        return false;
    return LeadingIntegerIsOneOrTwo(strNumber);
}

std::string CHeaderFields::GetDate(std::size_t nMaxSize) const
{
    std::string strJoined;
    return std::string(GetDateView(nMaxSize, &strJoined));
}

std::string_view CHeaderFields::GetDateView(std::size_t nMaxSize, std::string* pstrJoined) const
{
    std::string_view strDate = NormalizedDateOf(ReceivedRawDate(), pstrJoined);
    if (strDate.empty())
        strDate = NormalizeDateView(DateFieldRawDate());
    return strDate.substr(0, std::min(nMaxSize, strDate.size()));
}

std::string_view CHeaderFields::GetRawDate() const
{
    const std::string_view strReceived = ReceivedRawDate();
    std::string strJoined;
    if (!NormalizedDateOf(strReceived, &strJoined).empty())
        return strReceived;
    return DateFieldRawDate();
}

// The text behind the ";" of the first "received:" line. That line only
// counts when a line end follows it.
std::string_view CHeaderFields::ReceivedRawDate() const
{
    if (m_nReceivedEnd == std::string_view::npos)
        return std::string_view();
    std::size_t nLineEnd = JoinedLineEnd(m_strText, m_nReceivedEnd);
    if (nLineEnd == std::string_view::npos) {
        if (!m_bLineEndFollows)
            return std::string_view();
        nLineEnd = m_strText.size();
    }
    const std::string_view strLine = TextRules::TrimView(m_strText.substr(m_nReceivedEnd, nLineEnd - m_nReceivedEnd));
    const std::size_t nSemicolon = strLine.find(';');
    if (nSemicolon == std::string_view::npos)
        return std::string_view();
    return TextRules::TrimView(strLine.substr(nSemicolon + 1));
}

// The first "date:" value. No continuations are joined here: the raw value
// ends at the first line feed.
std::string_view CHeaderFields::DateFieldRawDate() const
{
    if (m_nDateEnd == std::string_view::npos)
        return std::string_view();
    const std::string_view strRest = m_strText.substr(m_nDateEnd);
    const std::size_t nLineEnd = strRest.find('\n');
    return nLineEnd == std::string_view::npos ? strRest : TextRules::TrimView(strRest.substr(0, nLineEnd));
}

std::string_view CHeaderFields::DropTrailingWordWithoutDigit(std::string_view strText)
{
    strText = TextRules::TrimView(strText);
    if (strText.empty())
        return strText;
    const std::size_t nSpace = strText.rfind(' ');
    if (nSpace == std::string_view::npos)
        return strText;
    if (HasDigit(strText.substr(nSpace + 1)))
        return strText;
    return strText.substr(0, nSpace);
}

std::string_view CHeaderFields::NormalizeDateView(std::string_view strDate)
{
    // Zone names, parenthesised zone comments and AM/PM carry no digit.
    // A round that drops nothing leaves nothing for the later ones to drop.
    for (int i = 0; i < 3; ++i) {
        const std::string_view strShorter = DropTrailingWordWithoutDigit(strDate);
        if (strShorter.size() == strDate.size())
            break;
        strDate = strShorter;
    }
    if (strDate.empty())
        return strDate;

    const std::size_t nComma = strDate.find(',');
    if (nComma != std::string_view::npos) {
        strDate.remove_prefix(nComma + 1);
    } else {
        const std::size_t nSpace = strDate.find(' ');
        if (nSpace == std::string_view::npos)
            return strDate;
        // A first word without digits is a weekday written without comma.
        if (!HasDigit(strDate.substr(0, nSpace)))
            strDate.remove_prefix(nSpace + 1);
    }

    for (const std::string_view strMarker : ZoneMarkers) {
        const std::size_t nMarker = strDate.find(strMarker);
        if (nMarker != std::string_view::npos) {
            strDate = strDate.substr(0, nMarker);
            break;
        }
    }
    return TextRules::TrimView(strDate);
}

// Any magnitude above 2 is held at 3, so no length of digits can overflow.
bool CHeaderFields::LeadingIntegerIsOneOrTwo(std::string_view strText)
{
    std::size_t nPos = 0;
    while (nPos < strText.size() && TextRules::IsWhiteSpace(strText[nPos]))
        ++nPos;
    bool bNegative = false;
    if (nPos < strText.size() && (strText[nPos] == '+' || strText[nPos] == '-')) {
        bNegative = strText[nPos] == '-';
        ++nPos;
    }
    int nMagnitude = 0;
    for (; nPos < strText.size() && strText[nPos] >= '0' && strText[nPos] <= '9'; ++nPos) {
        nMagnitude = nMagnitude * 10 + (strText[nPos] - '0');
        if (nMagnitude > 2)
            nMagnitude = 3;
    }
    return !bNegative && (nMagnitude == 1 || nMagnitude == 2);
}
