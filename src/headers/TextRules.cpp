#include "headers/TextRules.h"

#include <cstring>

namespace TextRules {

std::string Trim(std::string_view strText)
{
    return std::string(TrimView(strText));
}

std::string_view TrimView(std::string_view strText)
{
    std::size_t nBegin = 0;
    std::size_t nEnd = strText.size();
    while (nBegin < nEnd && IsWhiteSpace(strText[nBegin]))
        ++nBegin;
    while (nEnd > nBegin && IsWhiteSpace(strText[nEnd - 1]))
        --nEnd;
    return strText.substr(nBegin, nEnd - nBegin);
}

std::string ToLower(std::string_view strText)
{
    std::string strResult(strText);
    for (char& c : strResult)
        c = ToLowerByte(c);
    return strResult;
}

std::size_t FindLowered(std::string_view strText, std::string_view strLowerPattern, std::size_t nFrom)
{
    const std::size_t nPattern = strLowerPattern.size();
    if (nPattern > strText.size() || nFrom > strText.size() - nPattern)
        return std::string::npos;
    if (nPattern == 0)
        return nFrom;

    const char cFirst = strLowerPattern[0];
    if (cFirst >= 'A' && cFirst <= 'Z')
        return std::string::npos;
    // A first byte without an upper-case twin can be located with a plain
    // byte search, which is far faster than comparing byte by byte.
    const bool bFirstIsLetter = cFirst >= 'a' && cFirst <= 'z';
    const std::size_t nLast = strText.size() - nPattern;
    for (std::size_t nPos = nFrom; nPos <= nLast; ++nPos) {
        if (bFirstIsLetter) {
            if (ToLowerByte(strText[nPos]) != cFirst)
                continue;
        } else {
            const void* pHit = std::memchr(strText.data() + nPos, cFirst, nLast - nPos + 1);
            if (pHit == nullptr)
                return std::string::npos;
            nPos = static_cast<std::size_t>(static_cast<const char*>(pHit) - strText.data());
        }
        std::size_t i = 1;
        while (i < nPattern && ToLowerByte(strText[nPos + i]) == strLowerPattern[i])
            ++i;
        if (i == nPattern)
            return nPos;
    }
    return std::string::npos;
}

std::string ReplaceAll(std::string_view strText, std::string_view strFrom, std::string_view strTo)
{
    if (strFrom.empty())
        return std::string(strText);
    std::string strResult;
    strResult.reserve(strText.size());
    std::size_t nPos = 0;
    for (;;) {
        const std::size_t nHit = strText.find(strFrom, nPos);
        if (nHit == std::string_view::npos)
            break;
        strResult.append(strText.substr(nPos, nHit - nPos));
        strResult.append(strTo);
        nPos = nHit + strFrom.size();
    }
    strResult.append(strText.substr(nPos));
    return strResult;
}

std::string JoinTabContinuations(std::string strText)
{
    // One pass gives the same result as replacing every "\r\n\t" first and
    // every "\n\t" afterwards: a replacement yields a space, so it can never
    // create a new "\n\t", and a "\n\t" left over by the first round is one
    // whose "\n" has no "\r" before it. Since the output never outgrows the
    // input, it is written over the input.
    const std::size_t nSize = strText.size();
    std::size_t nFirst = strText.find("\n\t");
    if (nFirst == std::string::npos)
        return strText;
    if (nFirst > 0 && strText[nFirst - 1] == '\r')
        --nFirst;

    char* p = strText.data();
    std::size_t nOut = nFirst;
    std::size_t nIn = nFirst;
    while (nIn < nSize) {
        if (p[nIn] == '\r' && nIn + 2 < nSize && p[nIn + 1] == '\n' && p[nIn + 2] == '\t') {
            p[nOut++] = ' ';
            nIn += 3;
        } else if (p[nIn] == '\n' && nIn + 1 < nSize && p[nIn + 1] == '\t') {
            p[nOut++] = ' ';
            nIn += 2;
        } else {
            p[nOut++] = p[nIn++];
        }
    }
    strText.resize(nOut);
    return strText;
}

bool HasTabContinuation(std::string_view strText)
{
    return strText.find("\n\t") != std::string_view::npos;
}

void AppendJoinedTabContinuations(std::string& strOut, std::string_view strText)
{
    // Copies the runs between continuations whole; a "\r" directly before a
    // joined "\n\t" goes with it, as in JoinTabContinuations.
    std::size_t nFrom = 0;
    for (;;) {
        std::size_t nJoin = strText.find("\n\t", nFrom);
        if (nJoin == std::string_view::npos)
            break;
        const std::size_t nRunEnd = nJoin > nFrom && strText[nJoin - 1] == '\r' ? nJoin - 1 : nJoin;
        strOut.append(strText.substr(nFrom, nRunEnd - nFrom));
        strOut.push_back(' ');
        nFrom = nJoin + 2;
    }
    strOut.append(strText.substr(nFrom));
}

} // namespace TextRules
