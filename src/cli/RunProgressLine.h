// The text of the command line's progress line during a maintenance run:
// which mailbox is at work ("mailbox 2 of 5", counting only the mailboxes the
// run was given), how many bytes of the whole run are done and, once a little
// work is behind it, about how long the rest will take. It only composes the
// text; drawing it (and how often) is the caller's. A plain value: one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>

// The work a run was given, known before it starts.
struct RunPlan {
    // The chosen mailboxes and the bytes of their data and index files.
    int nMailboxes = 0;
    uint64_t nBytes = 0;
};

class CRunProgressLine {
public:
    explicit CRunProgressLine(const RunPlan& plan);

    // A mailbox of nSize bytes, printed as strName, begins at nNowMillis.
    // The first one starts the clock of the estimate.
    void StartMailbox(const std::string& strName, uint64_t nSize, uint64_t nNowMillis);
    // The run is nDone of nTotal units into the mailbox at work (see
    // MailboxProgress).
    void OnProgress(uint64_t nDone, uint64_t nTotal);
    // The mailbox at work is done or failed: its bytes count as done.
    void FinishMailbox();

    bool IsInMailbox() const { return m_bInMailbox; }
    uint64_t GetBytesDone() const;
    uint64_t GetBytesTotal() const;
    // The line as it reads at nNowMillis, at most nWidth columns wide (the
    // mailbox's name is shortened from its start to fit).
    std::string Text(uint64_t nNowMillis, size_t nWidth) const;

    // "about 5 s left", "about 3 min left", "about 2 h 10 min left".
    static std::string TimeLeftText(uint64_t nMillis);

private:
    // How much of the mailbox at work is done, 0 to 1.
    double MailboxFraction() const;

    RunPlan m_plan;
    bool m_bClockStarted = false;
    uint64_t m_nStartMillis = 0;
    int m_nMailbox = 0;
    bool m_bInMailbox = false;
    std::string m_strName;
    uint64_t m_nMailboxSize = 0;
    uint64_t m_nFinishedBytes = 0;
    // How far into the mailbox at work, as the run last told it.
    uint64_t m_nUnitsDone = 0;
    uint64_t m_nUnitsTotal = 0;
};
