#include "platform/BackgroundFlush.h"

#include "platform/File.h"

#include <cerrno>
#include <system_error>
#include <utility>

CBackgroundFlush::Flusher CBackgroundFlush::SyncOf(CFile* pFile, std::string strPath)
{
    return [pFile, strPath = std::move(strPath)] {
        errno = 0;
        if (pFile->Sync())
            return CStatus::Ok();
        return CStatus::FromErrno(errno != 0 ? errno : EIO, strPath);
    };
}

CBackgroundFlush::CBackgroundFlush(std::vector<Flusher> arrFlushers, uint64_t nStep)
    : m_arrFlushers(std::move(arrFlushers)), m_nStep(nStep > 0 ? nStep : 1)
{
    try {
        m_thread = std::thread([this] { FlushWhenAsked(); });
    } catch (const std::system_error&) {
        // Without a thread nothing is flushed early; the writer's own flush
        // still flushes everything.
    }
}

CBackgroundFlush::~CBackgroundFlush()
{
    Finish();
}

void CBackgroundFlush::Written(uint64_t nBytes)
{
    m_nUnasked += nBytes;
    if (m_nUnasked < m_nStep || !m_thread.joinable())
        return;
    m_nUnasked = 0;
    {
        std::lock_guard lock(m_mutex);
        m_bAsked = true;
    }
    m_wake.notify_one();
}

CStatus CBackgroundFlush::Finish()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_bStopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void CBackgroundFlush::FlushWhenAsked()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bAsked || m_bStopping; });
        // A flush asked for when the writer finishes is left to the writer's
        // own, which follows at once.
        if (m_bStopping)
            return;
        m_bAsked = false;
        // After a failure the files are left to the writer, who is told.
        if (!m_failure.IsOk())
            continue;
        lock.unlock();
        CStatus failure;
        for (const Flusher& fnFlush : m_arrFlushers) {
            failure = fnFlush();
            if (!failure.IsOk())
                break;
        }
        lock.lock();
        if (m_failure.IsOk())
            m_failure = failure;
    }
}
