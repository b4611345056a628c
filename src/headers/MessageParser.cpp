/*
 * Looks up header values by searching a private copy of the text, each call starting over.
 * GetFrom, GetSubject and IsHighPriority go through GetField, which matches a name only at the
 * start of a line. GetDate instead matches names anywhere, trying the received line before the
 * date field. Limits and field names come from CHeaderFields, so both classes share one rule for
 * number and date cutting.
 */
#include "headers/MessageParser.h"

#include "headers/HeaderFields.h"
#include "headers/TextRules.h"

#include <utility>

CMessageParser::CMessageParser(std::string strText) : m_strText(std::move(strText))
{
}

std::string CMessageParser::GetField(std::string_view strName) const
{
    // Framing the text with line breaks lets a name on the first line match
    // the "\r\n"-prefixed key and gives a value on the last line its end.
    std::string strFramed;
    // Four more bytes hold the two line breaks added around the text.
    strFramed.reserve(m_strText.size() + 4);
    strFramed.append("\r\n").append(m_strText).append("\r\n");
    // Joining comes before the search, so a value cut at its line feed still holds its
    // continuations: "Subject: a\r\n\tb" yields "a b".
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
    return GetField(CHeaderFields::FromName);
}

std::string CMessageParser::GetSubject() const
{
    return GetField(CHeaderFields::SubjectName);
}

bool CMessageParser::IsHighPriority() const
{
    const std::string strValue = GetField(CHeaderFields::PriorityName);
    // Without a "(", find gives npos and substr keeps the whole value; "1 (Highest)" is cut to "1
    // ", and "(High)" to nothing, which counts as not high.
    const std::string_view strNumber = std::string_view(strValue).substr(0, strValue.find('('));
    if (strNumber.empty())
        return false;
    return CHeaderFields::LeadingIntegerIsOneOrTwo(strNumber);
}

std::string CMessageParser::GetDate() const
{
    // An empty result also covers a received line without ";" or one whose date normalises to
    // nothing; each falls through to the date field.
    std::string strDate = DateFromReceived();
    if (!strDate.empty())
        return strDate;
    return NormalizeDate(FindFieldAnywhere(CHeaderFields::DateName));
}

std::string CMessageParser::DateFromReceived() const
{
    // The text is not framed here, so a received line counts only when a line feed ends it. The
    // date often stands on a continuation line, hence the join before the line is cut.
    const std::string strJoined = TextRules::JoinTabContinuations(m_strText);
    const std::size_t nPos = TextRules::FindLowered(strJoined, CHeaderFields::ReceivedName);
    if (nPos == std::string::npos)
        return "";
    const std::string_view strRest = std::string_view(strJoined).substr(nPos + CHeaderFields::ReceivedName.size());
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
    // The view points into strText itself, so a separate string is built before strText is
    // overwritten.
    strText = std::string(CHeaderFields::DropTrailingWordWithoutDigit(strText));
}

std::string NormalizeDate(std::string strDate)
{
    return std::string(CHeaderFields::NormalizeDateView(strDate));
}
