// Measures mailboxes as they are handed in, on helper threads, while the
// caller goes on finding more: a listing then costs little more than finding
// the mailboxes, since each one's measuring (a handful of calls to the file
// system) waits apart from the finding. Helpers start only once enough
// mailboxes have come for them to pay; below that, Finish measures all on
// the calling thread. Reads only, through CMailboxStatistics.
#pragma once

#include "maintenance/MailboxStatistics.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMailboxFiguresQueue {
public:
    // statistics must outlive the queue.
    explicit CMailboxFiguresQueue(CMailboxStatistics& statistics) : m_statistics(statistics) {}
    // Waits for the helpers when Finish was never called.
    ~CMailboxFiguresQueue();

    CMailboxFiguresQueue(const CMailboxFiguresQueue&) = delete;
    CMailboxFiguresQueue& operator=(const CMailboxFiguresQueue&) = delete;

    // Queues the mailbox at strBase whose data file has nDataSize bytes;
    // returns its place in Finish's result. The thread that made the queue,
    // before Finish.
    size_t Add(std::string strBase, uint64_t nDataSize);

    // The figures of every mailbox added, in the order added. The calling
    // thread measures what is left beside the helpers and returns when all
    // are done. Once; the thread that made the queue.
    std::vector<MailboxFigures> Finish();

private:
    // A mailbox to measure and the slot its figures go to.
    struct Task {
        std::string strBase;
        uint64_t nDataSize = 0;
        MailboxFigures* pFigures = nullptr;
    };

    // Measures queued mailboxes, a batch at a time, until the queue is
    // empty and Finish has been called.
    void Work();
    void StartHelpers();

    CMailboxStatistics& m_statistics;
    std::mutex m_mutex;
    std::condition_variable m_added;
    // Tasks not yet taken; a deque, so that taking from the front and adding
    // at the back move nothing.
    std::deque<Task> m_arrWaiting;
    // One slot per mailbox added; a deque, so that a slot a helper writes to
    // stays where it is while more are added.
    std::deque<MailboxFigures> m_arrFigures;
    bool m_bFinished = false;
    std::vector<std::thread> m_arrHelpers;
};
