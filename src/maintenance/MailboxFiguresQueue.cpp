#include "maintenance/MailboxFiguresQueue.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

namespace {

// Fewer mailboxes than this are measured by Finish alone: starting threads
// would cost more than it saves.
constexpr size_t HelpersFrom = 256;
constexpr unsigned MaxHelpers = 3;
// Mailboxes a thread takes at a time, so that it seldom waits for the lock.
constexpr size_t TakeAtOnce = 32;

} // namespace

CMailboxFiguresQueue::~CMailboxFiguresQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bFinished = true;
        m_arrWaiting.clear();
    }
    m_added.notify_all();
    for (std::thread& helper : m_arrHelpers)
        helper.join();
}

size_t CMailboxFiguresQueue::Add(std::string strBase, uint64_t nDataSize)
{
    size_t nPlace = 0;
    bool bBatchReady = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nPlace = m_arrFigures.size();
        m_arrFigures.emplace_back();
        m_arrWaiting.push_back({std::move(strBase), nDataSize, &m_arrFigures.back()});
        bBatchReady = m_arrWaiting.size() >= TakeAtOnce;
    }
    // A helper is woken for a batch, not for each mailbox: a wake-up costs
    // the finding thread a system call.
    if (bBatchReady)
        m_added.notify_one();
    if (nPlace + 1 == HelpersFrom)
        StartHelpers();
    return nPlace;
}

std::vector<MailboxFigures> CMailboxFiguresQueue::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bFinished = true;
    }
    m_added.notify_all();
    Work();
    for (std::thread& helper : m_arrHelpers)
        helper.join();
    m_arrHelpers.clear();
    return {std::make_move_iterator(m_arrFigures.begin()), std::make_move_iterator(m_arrFigures.end())};
}

void CMailboxFiguresQueue::StartHelpers()
{
    const unsigned nHelpers = std::clamp(std::thread::hardware_concurrency(), 2u, MaxHelpers + 1) - 1;
    for (unsigned n = 0; n < nHelpers; ++n) {
        try {
            m_arrHelpers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

void CMailboxFiguresQueue::Work()
{
    std::vector<Task> arrTaken;
    for (;;) {
        arrTaken.clear();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_added.wait(lock, [this] { return m_bFinished || m_arrWaiting.size() >= TakeAtOnce; });
            if (m_arrWaiting.empty())
                return;
            const size_t nTake = std::min(TakeAtOnce, m_arrWaiting.size());
            std::move(m_arrWaiting.begin(), m_arrWaiting.begin() + static_cast<std::ptrdiff_t>(nTake),
                      std::back_inserter(arrTaken));
            m_arrWaiting.erase(m_arrWaiting.begin(), m_arrWaiting.begin() + static_cast<std::ptrdiff_t>(nTake));
        }
        for (Task& task : arrTaken)
            *task.pFigures = m_statistics.Measure(task.strBase, task.nDataSize);
    }
}
