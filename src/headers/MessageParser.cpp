#include "headers/MessageParser.h"

#include "headers/TextRules.h"

#include <array>
#include <utility>

namespace {

constexpr std::string_view kBodyStart = "<qv-body>";
constexpr std::string_view kBodyEnd = "<\\qv-body>";
constexpr std::string_view kReceived = "received:";
constexpr std::string_view kDigits = "0123456789";

// Searched in this order; the first one found decides where the date ends,
// even when another one stands earlier in the text.
constexpr std::array<std::string_view, 14> kZoneMarkers = {
    "+", "-", "\"GMT\"", "(GMT)", "GMT", "MDT", "MST",
    "UT", "EST", "EDT", "CST", "CDT", "PST", "PDT",
};

bool HasDigit(std::string_view strText)
{
    return strText.find_first_of(kDigits) != std::string_view::npos;
}

// The leading integer of strText read like strtol (white space, sign,
// digits; 0 without digits), but only far enough to tell whether it is 1 or
// 2: any magnitude above 2 is held at 3, so no length of digits can overflow.
bool LeadingIntegerIsOneOrTwo(std::string_view strText)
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

} // namespace

CMessageParser::CMessageParser(std::string strText)
    : m_strText(std::move(strText))
{
}

std::string CMessageParser::GetField(std::string_view strName) const
{
    // Framing the text with line breaks lets a name on the first line match
    // the "\r\n"-prefixed key and gives a value on the last line its end.
    std::string strFramed;
    strFramed.reserve(m_strText.size() + 4);
    strFramed.append("\r\n").append(m_strText).append("\r\n");
    const std::string strJoined = TextRules::JoinTabContinuations(std::move(strFramed));

    const std::string strKey = "\r\n" + TextRules::ToLower(strName);
    const std::size_t nPos = TextRules::FindLowered(strJoined, strKey);
    if (nPos == std::string::npos)
        return "";
    const std::string_view strRest = std::string_view(strJoined).substr(nPos + strKey.size());
    const std::size_t nLineEnd = strRest.find('\n');
    if (nLineEnd == std::string_view::npos)
        return "";
    return TextRules::Trim(strRest.substr(0, nLineEnd));
}

std::string CMessageParser::GetFrom() const
{
    return GetField("From:");
}

std::string CMessageParser::GetSubject() const
{
    return GetField("Subject:");
}

bool CMessageParser::IsHighPriority() const
{
    const std::string strValue = GetField("X-Priority:");
    const std::string_view strNumber = std::string_view(strValue).substr(0, strValue.find('('));
    if (strNumber.empty())
        return false;
    return LeadingIntegerIsOneOrTwo(strNumber);
}

std::string CMessageParser::GetBody() const
{
    const std::size_t nStart = m_strText.find(kBodyStart);
    const std::size_t nEnd = m_strText.find(kBodyEnd);
    if (nStart == std::string::npos || nEnd == std::string::npos)
        return m_strText;
    const std::size_t nBodyStart = nStart + kBodyStart.size();
    if (nEnd < nBodyStart)
        return "";
    return m_strText.substr(nBodyStart, nEnd - nBodyStart);
}

std::string CMessageParser::GetDate() const
{
    std::string strDate = DateFromReceived();
    if (!strDate.empty())
        return strDate;
    return NormalizeDate(FindFieldAnywhere("date:"));
}

std::string CMessageParser::DateFromReceived() const
{
    const std::string strJoined = TextRules::JoinTabContinuations(m_strText);
    const std::size_t nPos = TextRules::FindLowered(strJoined, kReceived);
    if (nPos == std::string::npos)
        return "";
    const std::string_view strRest = std::string_view(strJoined).substr(nPos + kReceived.size());
    const std::size_t nLineEnd = strRest.find('\n');
    if (nLineEnd == std::string_view::npos)
        return "";
    const std::string strLine = TextRules::Trim(strRest.substr(0, nLineEnd));
    const std::size_t nSemicolon = strLine.find(';');
    if (nSemicolon == std::string::npos)
        return "";
    return NormalizeDate(TextRules::Trim(std::string_view(strLine).substr(nSemicolon + 1)));
}

std::string CMessageParser::FindFieldAnywhere(std::string_view strLowerName) const
{
    const std::size_t nPos = TextRules::FindLowered(m_strText, strLowerName);
    if (nPos == std::string::npos)
        return "";
    const std::string_view strRest = std::string_view(m_strText).substr(nPos + strLowerName.size());
    const std::size_t nLineEnd = strRest.find('\n');
    if (nLineEnd == std::string_view::npos)
        return std::string(strRest);
    return TextRules::Trim(strRest.substr(0, nLineEnd));
}

void DropTrailingWordWithoutDigit(std::string& strText)
{
    strText = TextRules::Trim(strText);
    if (strText.empty())
        return;
    const std::size_t nSpace = strText.rfind(' ');
    if (nSpace == std::string::npos)
        return;
    if (HasDigit(std::string_view(strText).substr(nSpace + 1)))
        return;
    strText.resize(nSpace);
}

std::string NormalizeDate(std::string strDate)
{
    // Zone names, parenthesised zone comments and AM/PM carry no digit.
    for (int i = 0; i < 3; ++i)
        DropTrailingWordWithoutDigit(strDate);
    if (strDate.empty())
        return strDate;

    const std::size_t nComma = strDate.find(',');
    if (nComma != std::string::npos) {
        strDate.erase(0, nComma + 1);
    } else {
        const std::size_t nSpace = strDate.find(' ');
        if (nSpace == std::string::npos)
            return strDate;
        // A first word without digits is a weekday written without comma.
        if (!HasDigit(std::string_view(strDate).substr(0, nSpace)))
            strDate.erase(0, nSpace + 1);
    }

    for (const std::string_view strMarker : kZoneMarkers) {
        const std::size_t nMarker = strDate.find(strMarker);
        if (nMarker != std::string::npos) {
            strDate.resize(nMarker);
            break;
        }
    }
    return TextRules::Trim(strDate);
}
