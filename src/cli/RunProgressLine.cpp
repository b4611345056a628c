/*
 * Composes the progress text from byte counts. The caller starts a mailbox, reports units while it
 * is at work and finishes it; the units only give a fraction, which is applied to the mailbox's
 * size and added to the bytes of the finished ones. The time left is extrapolated from the average
 * speed since the first mailbox began. The object reads no clock, so the caller passes in the
 * time.
 */
#include "RunProgressLine.h"

#include "ByteSize.h"

#include <algorithm>

namespace {

// Before this much time and this share of the bytes, an estimate would
// mostly tell how long opening the first mailbox took.
constexpr uint64_t EstimateAfterMillis = 1000;
constexpr uint64_t EstimateAfterPercent = 1;
constexpr const char* ShortenedMark = "...";
constexpr size_t ShortestName = 8;

// The last nColumns characters of a UTF-8 text, never cutting a character.
std::string Tail(const std::string& strText, size_t nColumns)
{
    size_t nCount = 0;
    size_t nAt = strText.size();
    while (nAt > 0 && nCount < nColumns) {
        --nAt;
        // Bytes of the form 10xxxxxx continue a character, so this steps back to the byte that
        // begins it.
        while (nAt > 0 && (static_cast<unsigned char>(strText[nAt]) & 0xC0) == 0x80)
            --nAt;
        ++nCount;
    }
    return strText.substr(nAt);
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes; each character is taken as
// one column.
size_t Columns(const std::string& strText)
{
    return static_cast<size_t>(std::count_if(strText.begin(), strText.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

CRunProgressLine::CRunProgressLine(const RunPlan& plan) : m_plan(plan)
{
}

void CRunProgressLine::StartMailbox(const std::string& strName, uint64_t nSize, uint64_t nNowMillis)
{
    if (!m_bClockStarted) {
        m_bClockStarted = true;
        m_nStartMillis = nNowMillis;
    }
    ++m_nMailbox;
    m_bInMailbox = true;
    m_strName = strName;
    m_nMailboxSize = nSize;
    // Reset so that the last mailbox's units do not count towards this one.
    m_nUnitsDone = 0;
    m_nUnitsTotal = 0;
}

void CRunProgressLine::OnProgress(uint64_t nDone, uint64_t nTotal)
{
    if (!m_bInMailbox)
        return;
    m_nUnitsDone = nDone;
    m_nUnitsTotal = nTotal;
}

void CRunProgressLine::FinishMailbox()
{
    // A second call does nothing, so a mailbox's bytes are not added twice.
    if (!m_bInMailbox)
        return;
    m_bInMailbox = false;
    m_nFinishedBytes += m_nMailboxSize;
}

double CRunProgressLine::MailboxFraction() const
{
    if (!m_bInMailbox || m_nUnitsTotal == 0)
        return 0.0;
    // Capped at 1, so a run that reports more units than its total cannot push the bytes done past
    // the mailbox's size.
    return std::min(1.0, static_cast<double>(m_nUnitsDone) / static_cast<double>(m_nUnitsTotal));
}

uint64_t CRunProgressLine::GetBytesDone() const
{
    return m_nFinishedBytes + static_cast<uint64_t>(MailboxFraction() * static_cast<double>(m_nMailboxSize));
}

uint64_t CRunProgressLine::GetBytesTotal() const
{
    // A mailbox may have grown since the run was planned.
    return std::max(m_plan.nBytes, m_nFinishedBytes + (m_bInMailbox ? m_nMailboxSize : 0));
}

// Rounds up at each scale: 1001 ms gives 2 s and 61 s gives 2 min.
std::string CRunProgressLine::TimeLeftText(uint64_t nMillis)
{
    // "0 s" would read as done while work remains.
    const uint64_t nSeconds = std::max<uint64_t>(1, (nMillis + 999) / 1000);
    std::string strText = "about ";
    if (nSeconds < 60) {
        strText += std::to_string(nSeconds) + " s";
    } else if (nSeconds < 3600) {
        strText += std::to_string((nSeconds + 59) / 60) + " min";
    } else {
        uint64_t nHours = nSeconds / 3600;
        uint64_t nMinutes = (nSeconds % 3600 + 59) / 60;
        // 7199 s is 1 h and 3599 s, which round up to 60 minutes, so it is carried and reads
        // "about 2 h left".
        if (nMinutes == 60) {
            ++nHours;
            nMinutes = 0;
        }
        strText += std::to_string(nHours) + " h";
        if (nMinutes > 0)
            strText += ' ' + std::to_string(nMinutes) + " min";
    }
    return strText + " left";
}

std::string CRunProgressLine::Text(uint64_t nNowMillis, size_t nWidth) const
{
    const uint64_t nDone = GetBytesDone();
    const uint64_t nTotal = GetBytesTotal();
    const std::string strCount =
        "mailbox " + std::to_string(m_nMailbox) + " of " + std::to_string(std::max(m_plan.nMailboxes, m_nMailbox));
    std::string strRest = ", " + CByteSize::Text(nDone, false) + " of " + CByteSize::Text(nTotal, false);
    // The comparison keeps the unsigned subtraction from wrapping when the time given is not past
    // the start.
    const uint64_t nElapsed = m_bClockStarted && nNowMillis > m_nStartMillis ? nNowMillis - m_nStartMillis : 0;
    if (nDone > 0 && nDone < nTotal && nElapsed > 0 &&
        (nElapsed >= EstimateAfterMillis || nDone * 100 >= nTotal * EstimateAfterPercent)) {
        // After 2000 ms with 25 of 100 bytes done, 2000 * 75 / 25 leaves 6000 ms. The test above
        // rules out a division by zero.
        const double dLeft =
            static_cast<double>(nElapsed) * static_cast<double>(nTotal - nDone) / static_cast<double>(nDone);
        strRest += ", " + TimeLeftText(static_cast<uint64_t>(dLeft));
    }
    std::string strName = m_strName;
    // The 2 is for the ": " between count and name.
    const size_t nFixed = Columns(strCount) + 2 + Columns(strRest);
    const size_t nRoom = nWidth > nFixed ? nWidth - nFixed : 0;
    if (Columns(strName) > std::max(nRoom, ShortestName)) {
        // A name keeps at least 8 columns, mark included: with room for 12, the mark takes 3 and
        // the last 9 characters stay.
        const size_t nKept = std::max(nRoom, ShortestName) - std::string(ShortenedMark).size();
        strName = ShortenedMark + Tail(strName, nKept);
    }
    return strCount + ": " + strName + strRest;
}
