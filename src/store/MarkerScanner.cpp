#include "store/MarkerScanner.h"

#include "store/MailboxFormat.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace fmt = MailboxFormat;

namespace {

// Makes one read of a file at a time on a thread of its own, so that the
// scan can look at the bytes of the read before meanwhile.
class CMarkerReadAhead {
public:
    // Throws std::system_error when no thread can be started.
    explicit CMarkerReadAhead(CFile& file) : m_file(file), m_thread([this] { Serve(); }) {}

    // Waits for a read still under way: its buffer must outlive it.
    ~CMarkerReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bQuit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    CMarkerReadAhead(const CMarkerReadAhead&) = delete;
    CMarkerReadAhead& operator=(const CMarkerReadAhead&) = delete;

    // Starts reading nLength bytes at nOffset into pBuffer.
    void Start(uint64_t nOffset, char* pBuffer, size_t nLength)
    {
        {
            std::lock_guard lock(m_mutex);
            m_nOffset = nOffset;
            m_pBuffer = pBuffer;
            m_nLength = nLength;
            m_bAsked = true;
            m_bDone = false;
        }
        m_changed.notify_all();
    }

    // Waits for the read Start began; true when it brought every byte.
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bDone; });
        return m_bWhole;
    }

private:
    void Serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // A read asked for is made even when the scan is over, so that
            // the reads do not depend on how fast the two threads ran.
            m_changed.wait(lock, [this] { return m_bAsked || m_bQuit; });
            if (!m_bAsked)
                return;
            m_bAsked = false;
            const uint64_t nOffset = m_nOffset;
            char* const pBuffer = m_pBuffer;
            const size_t nLength = m_nLength;
            lock.unlock();
            size_t nGot = 0;
            const bool bWhole = m_file.ReadAt(nOffset, pBuffer, nLength, &nGot) && nGot == nLength;
            lock.lock();
            m_bWhole = bWhole;
            m_bDone = true;
            m_changed.notify_all();
        }
    }

    CFile& m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_nOffset = 0;
    char* m_pBuffer = nullptr;
    size_t m_nLength = 0;
    bool m_bAsked = false;
    bool m_bDone = false;
    bool m_bWhole = false;
    bool m_bQuit = false;
    // Last, so that it starts once everything it uses is there.
    std::thread m_thread;
};

} // namespace

CMarkerScanner::CMarkerScanner(CFile& file, uint64_t nEnd, size_t nReadSize)
    : m_pFile(&file), m_nEnd(nEnd), m_nReadSize(std::max<size_t>(nReadSize, 1))
{
}

CMarkerScanner::Outcome CMarkerScanner::Scan(CListener& listener)
{
    if (m_nEnd == 0)
        return Outcome::Finished;
    // A small file gets a buffer of its own size.
    const size_t nReadSize = static_cast<size_t>(std::min<uint64_t>(m_nReadSize, m_nEnd));
    constexpr size_t nMaxHeld = fmt::MarkerSize - 1;
    // Each buffer keeps room in front of its read for the bytes held back
    // from the read before.
    std::unique_ptr<char[]> pBuffer(new char[nMaxHeld + nReadSize]);
    std::unique_ptr<char[]> pNextBuffer;
    // Declared after the buffers, so that a read under way ends before they go.
    std::optional<CMarkerReadAhead> readAhead;
    if (m_bReadAhead && m_nEnd > nReadSize) {
        pNextBuffer.reset(new char[nMaxHeld + nReadSize]);
        try {
            readAhead.emplace(*m_pFile);
        } catch (const std::system_error&) {
            // Without a helper the reads are made here, one after the other.
        }
    }
    char held[nMaxHeld];
    size_t nHeld = 0;
    // The file offset the held bytes begin at.
    uint64_t nHeldAt = 0;
    bool bReadStarted = false;
    for (uint64_t nReadAt = 0; nReadAt < m_nEnd;) {
        if (!listener.OnRead(nReadAt))
            return Outcome::Halted;
        const size_t nWanted = static_cast<size_t>(std::min<uint64_t>(nReadSize, m_nEnd - nReadAt));
        if (bReadStarted) {
            std::swap(pBuffer, pNextBuffer);
            if (!readAhead->Wait())
                return Outcome::ReadFailed;
        } else {
            size_t nGot = 0;
            if (!m_pFile->ReadAt(nReadAt, pBuffer.get() + nMaxHeld, nWanted, &nGot) || nGot != nWanted)
                return Outcome::ReadFailed;
        }
        nReadAt += nWanted;
        bReadStarted = readAhead && nReadAt < m_nEnd;
        if (bReadStarted)
            readAhead->Start(nReadAt, pNextBuffer.get() + nMaxHeld,
                             static_cast<size_t>(std::min<uint64_t>(nReadSize, m_nEnd - nReadAt)));

        // pBegin stands at file offset nHeldAt: the held bytes, then the read.
        char* const pBegin = pBuffer.get() + nMaxHeld - nHeld;
        std::memcpy(pBegin, held, nHeld);
        const char* const pEnd = pBuffer.get() + nMaxHeld + nWanted;

        // pPassed: the first byte not yet handed on.
        const char* pPassed = pBegin;
        const char* pSearch = pBegin;
        while (static_cast<size_t>(pEnd - pSearch) >= fmt::MarkerSize) {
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
            if (!listener.OnMarker(nHeldAt + static_cast<uint64_t>(pMarker - pBegin)))
                return Outcome::Halted;
            pSearch = pPassed = pMarker + fmt::MarkerSize;
        }
        // The last bytes may begin a marker that the next read completes.
        const size_t nHoldBack = nReadAt < m_nEnd ? std::min(nMaxHeld, static_cast<size_t>(pEnd - pPassed)) : 0;
        const char* pPassEnd = pEnd - nHoldBack;
        if (pPassEnd > pPassed && !listener.OnBytes(std::string_view(pPassed, static_cast<size_t>(pPassEnd - pPassed))))
            return Outcome::Halted;
        if (!listener.OnReadEnd())
            return Outcome::Halted;
        std::memcpy(held, pPassEnd, nHoldBack);
        nHeld = nHoldBack;
        nHeldAt = nReadAt - nHoldBack;
    }
    return Outcome::Finished;
}
