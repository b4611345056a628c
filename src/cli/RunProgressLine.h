// The text of the command line's progress line during a maintenance run:
// which mailbox is at work ("mailbox 2 of 5", counting only the mailboxes the
// run was given), how many bytes of the whole run are done and, once a little
// work is behind it, about how long the rest will take. It only composes the
// text; drawing it (and how often) is the caller's. A plain value: one
// thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The work a run was given, known before it starts.
struct RunPlan {
    // The checked mailboxes and the bytes of their data and index files.
    int nMailboxes = 0;
    uint64_t nBytes = 0;
    // Compaction sets the bar's range to the message count of each mailbox
    // as it starts and then steps once per message, so the bar tells how far
    // into the mailbox it is. The other runs step it once per mailbox entry,
    // which tells nothing within a mailbox.
    bool bBarPerMessage = false;
    // By base path, the live messages of the mailboxes that may hold more
    // than the bar's range can show (it keeps only the low 16 bits), so
    // that a compaction of one is not taken for a smaller one.
    std::map<std::string, int> mapMessages;
};

class CRunProgressLine {
public:
    explicit CRunProgressLine(const RunPlan& plan);

    // The mailbox at strBase, of nSize bytes, begins at nNowMillis; strName
    // is how it is printed. The first one starts the clock of the estimate.
    void StartMailbox(const std::string& strBase, const std::string& strName, uint64_t nSize, uint64_t nNowMillis);
    // The bar changed while the mailbox at work was being processed;
    // nUpper is its range as the bar keeps it (the low 16 bits only).
    void OnBarChanged(int nUpper);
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
    // The plan's message count of the mailbox at work; 0 when not known.
    int m_nMessages = 0;
    uint64_t m_nFinishedBytes = 0;
    // Bar changes seen in the mailbox at work: the first sets its range, each
    // later one is a step; -1 before the first.
    int64_t m_nSteps = -1;
    int m_nRange = 0;
};
