/*
 * Walks a file front to back through one reused buffer and tells a listener, in file order, where
 * markers stand and which bytes lie between them. Each turn of the loop announces a read, fills
 * the buffer behind the bytes held back, reports what it finds, signals the end of the read, and
 * only then moves the unreported tail to the front. A callback that returns false ends the scan at
 * once, and a short read ends it as a failure.
 */
#include "store/MarkerScanner.h"

#include "store/MailboxFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fmt = MailboxFormat;

CMarkerScanner::CMarkerScanner(CFile& file, uint64_t nEnd, size_t nReadSize)
    : m_pFile(&file), m_nEnd(nEnd), m_nReadSize(std::max<size_t>(nReadSize, 1))
{
}

CMarkerScanner::Outcome CMarkerScanner::Scan(CListener& listener)
{
    if (m_nBegin >= m_nEnd)
        return Outcome::Finished;
    // A small file gets a buffer of its own size.
    const size_t nReadSize = static_cast<size_t>(std::min<uint64_t>(m_nReadSize, m_nEnd - m_nBegin));
    constexpr size_t nMaxHeld = fmt::MarkerSize - 1;
    std::unique_ptr<char[]> pBuffer(new char[nReadSize + nMaxHeld]);
    char* const pBegin = pBuffer.get();
    // The buffer holds the bytes held back from the last read, then the next
    // read; pBegin stands at file offset nBufferAt.
    size_t nHeld = 0;
    uint64_t nBufferAt = m_nBegin;
    for (uint64_t nReadAt = m_nBegin; nReadAt < m_nEnd;) {
        if (!listener.OnRead(nReadAt))
            return Outcome::Halted;
        const size_t nWanted = static_cast<size_t>(std::min<uint64_t>(nReadSize, m_nEnd - nReadAt));
        size_t nGot = 0;
        if (!m_pFile->ReadAt(nReadAt, pBegin + nHeld, nWanted, &nGot) || nGot != nWanted)
            return Outcome::ReadFailed;
        nReadAt += nWanted;
        const char* const pEnd = pBegin + nHeld + nWanted;

        // pPassed: the first byte not yet handed on.
        const char* pPassed = pBegin;
        const char* pSearch = pBegin;
        while (static_cast<size_t>(pEnd - pSearch) >= fmt::MarkerSize) {
            // Leaving out the last seven bytes means a hit has a whole marker's length behind it,
            // so the memcmp stays inside the bytes read.
            const void* pFound = std::memchr(pSearch, static_cast<char>(fmt::MarkerByte),
                                             static_cast<size_t>(pEnd - pSearch) - nMaxHeld);
            if (!pFound)
                break;
            const char* pMarker = static_cast<const char*>(pFound);
            if (std::memcmp(pMarker, fmt::RecordMarker.data(), fmt::MarkerSize) != 0) {
                pSearch = pMarker + 1;
                continue;
            }
            if (pMarker > pPassed &&
                !listener.OnBytes(std::string_view(pPassed, static_cast<size_t>(pMarker - pPassed))))
                return Outcome::Halted;
            if (!listener.OnMarker(nBufferAt + static_cast<uint64_t>(pMarker - pBegin)))
                return Outcome::Halted;
            pSearch = pPassed = pMarker + fmt::MarkerSize;
        }
        // The last bytes may begin a marker that the next read completes.
        const size_t nHoldBack = nReadAt < m_nEnd ? std::min(nMaxHeld, static_cast<size_t>(pEnd - pPassed)) : 0;
        // With reads of 10 bytes and a marker at offset 6 of a longer file, the first turn passes
        // on bytes 0 to 2 and holds back 3 to 9. nBufferAt becomes 3, and the next turn finds the
        // marker at buffer position 3, so it reports 3 + 3 = 6.
        const char* pPassEnd = pEnd - nHoldBack;
        if (pPassEnd > pPassed && !listener.OnBytes(std::string_view(pPassed, static_cast<size_t>(pPassEnd - pPassed))))
            return Outcome::Halted;
        if (!listener.OnReadEnd())
            return Outcome::Halted;
        // The listener's views point into this buffer, so the move has to wait until OnReadEnd has
        // returned.
        std::memmove(pBegin, pPassEnd, nHoldBack);
        nHeld = nHoldBack;
        nBufferAt = nReadAt - nHoldBack;
    }
    return Outcome::Finished;
}
