/*
 * Searches mailbox bytes the plain way to say what they should hold, and aborts when a check
 * fails. HasSection must be true before SectionText is called, because SectionText computes its
 * offsets from find without testing for npos.
 */
#include "FuzzOracles.h"

#include "store/MailboxFormat.h"

#include <cstdio>
#include <cstdlib>

void FuzzCheck(bool bHolds, const char* pszWhat)
{
    if (bHolds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", pszWhat);
    std::abort();
}

std::vector<std::string> SplitAtRecordMarkers(std::string_view strBytes)
{
    std::vector<std::string> arrPieces;
    size_t nStart = 0;
    for (size_t nMarker; (nMarker = strBytes.find(MailboxFormat::RecordMarker, nStart)) != std::string_view::npos;) {
        arrPieces.emplace_back(strBytes.substr(nStart, nMarker - nStart));
        nStart = nMarker + MailboxFormat::MarkerSize;
    }
    // Runs even without a marker, so the result has at least one piece, possibly empty.
    arrPieces.emplace_back(strBytes.substr(nStart));
    return arrPieces;
}

bool ContainsInOrder(std::string_view strHaystack, const std::vector<std::string>& arrTexts)
{
    size_t nFrom = 0;
    for (const std::string& strText : arrTexts) {
        size_t nAt = strHaystack.find(strText, nFrom);
        if (nAt == std::string_view::npos)
            return false;
        // Stepping over the match keeps one occurrence from serving two equal texts; an empty text
        // moves nothing.
        nFrom = nAt + strText.size();
    }
    return true;
}

bool HoldsMarkerByte(std::string_view strText)
{
    return strText.find(static_cast<char>(MailboxFormat::MarkerByte)) != std::string_view::npos;
}

bool HasSection(std::string_view strPiece, std::string_view strStart, std::string_view strEnd)
{
    return strPiece.find(strStart) != std::string_view::npos && strPiece.find(strEnd) != std::string_view::npos;
}

std::string SectionText(std::string_view strPiece, std::string_view strStart, std::string_view strEnd)
{
    const size_t nText = strPiece.find(strStart) + strStart.size();
    const size_t nEnd = strPiece.find(strEnd);
    // Without this test nEnd - nText would wrap to a huge count and yield the rest of the piece.
    return nEnd < nText ? std::string() : std::string(strPiece.substr(nText, nEnd - nText));
}
