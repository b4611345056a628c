// Flushes files to the disk on a thread of its own while their writer goes
// on writing. A writer that fills a large file and flushes it at the end
// keeps the disk idle while it works, then waits while the disk works; with
// the files flushed every few megabytes behind it, the disk writes while the
// writer computes, and the writer's own flush at the end finds little left.
//
// The writer's thread makes it, tells it of writes and finishes it; only the
// flushing thread runs the flushes, beside the writer's reads and writes of
// the same files (a CFile allows Sync there). Where no thread can be started,
// nothing is flushed early and the writer's own flush does it all. The files
// must outlive this object.
#pragma once

#include "platform/Status.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFile;

class CBackgroundFlush {
public:
    // Bytes written between the starts of two flushes.
    static constexpr uint64_t DefaultStep = 32 << 20;

    // Flushes one file to the disk: Ok, or why not, at the file's path.
    using Flusher = std::function<CStatus()>;

    // A flusher of a CFile that tells a failure at strPath.
    static Flusher SyncOf(CFile* pFile, std::string strPath);

    explicit CBackgroundFlush(std::vector<Flusher> arrFlushers, uint64_t nStep = DefaultStep);
    // Finishes, dropping its result.
    ~CBackgroundFlush();

    CBackgroundFlush(const CBackgroundFlush&) = delete;
    CBackgroundFlush& operator=(const CBackgroundFlush&) = delete;

    // The writer wrote nBytes more to the files, all of them complete (a
    // flush may catch any byte written before this call). Each time a further
    // step of bytes was written, a flush of every file begins, at once or
    // behind the one under way.
    void Written(uint64_t nBytes);

    // Waits for the flush under way and stops the thread. Ok when every flush
    // succeeded, otherwise the first that failed, at its file, with the
    // system's words: the disk may then have lost bytes the writer's own
    // later flush would not report again. Bytes written since the last flush
    // are the writer's to flush. Later calls return the same.
    CStatus Finish();

private:
    void FlushWhenAsked();

    std::vector<Flusher> m_arrFlushers;
    uint64_t m_nStep;
    // Bytes written since the last flush was asked for (writer's thread).
    uint64_t m_nUnasked = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Under m_mutex: a flush is asked for and has not begun; the thread is
    // to stop; the first failed flush.
    bool m_bAsked = false;
    bool m_bStopping = false;
    CStatus m_failure;
    std::thread m_thread;
};
