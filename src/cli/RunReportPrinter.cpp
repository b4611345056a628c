/*
 * Renders a finished run's report as text for people or as one line of JSON for scripts. Both
 * forms take the mailboxes sorted by name, count them with the same summary and print names
 * relative to the working directory, escaped. The printer keeps only the command, the working
 * directory and the choice of exact sizes; the report, the result line and the time come with each
 * call.
 */
#include "RunReportPrinter.h"

#include "maintenance/RunResult.h"

#include "ByteSize.h"
#include "JsonText.h"
#include "NameText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The mailboxes in the order their names sort, so that a run's lines read
// the same whatever order the file system listed them in.
std::vector<MailboxReport> SortedByName(const RunReport& report)
{
    // Sorts a copy, so the caller's report keeps its order. Mailboxes with equal names stay in the
    // order they were reported.
    std::vector<MailboxReport> arrMailboxes = report.arrMailboxes;
    std::stable_sort(arrMailboxes.begin(), arrMailboxes.end(),
                     [](const MailboxReport& a, const MailboxReport& b) { return a.strBase < b.strBase; });
    return arrMailboxes;
}

std::string SecondsText(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f s", dSeconds);
    return szText;
}

} // namespace

CRunReportPrinter::CRunReportPrinter(std::string strCommand, std::string strWorkDir, bool bExactBytes)
    : m_strCommand(std::move(strCommand)), m_strWorkDir(std::move(strWorkDir)), m_bExactBytes(bExactBytes)
{
}

// These words are the values of "end" in the JSON output, so changing one changes what scripts
// read.
const char* CRunReportPrinter::EndText(RunEnd end)
{
    switch (end) {
    case RunEnd::Finished:
        return "finished";
    case RunEnd::Busy:
        return "busy";
    case RunEnd::HostKeptRunning:
        return "host kept running";
    case RunEnd::NothingSelected:
        return "nothing selected";
    case RunEnd::NoBackupFolder:
        return "no backup folder";
    case RunEnd::Aborted:
        return "aborted";
    case RunEnd::EndedByError:
        return "ended by error";
    }
    return "finished";
}

// Sorts every mailbox into done, failed or skipped, where skipped means the run did not reach it.
// Only mailboxes that are done add to the bytes reclaimed.
RunSummary CRunReportPrinter::Summarize(const RunReport& report)
{
    RunSummary summary;
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        switch (mailbox.outcome) {
        case MailboxOutcome::Done:
            ++summary.nDone;
            // The sizes are unsigned, so a mailbox that grew must be left out or the difference
            // would wrap: 100 to 60 adds 40, while 50 to 55 adds nothing.
            if (mailbox.nSizeBefore > mailbox.nSizeAfter)
                summary.nReclaimed += mailbox.nSizeBefore - mailbox.nSizeAfter;
            break;
        case MailboxOutcome::Failed:
            ++summary.nFailed;
            break;
        case MailboxOutcome::NotReached:
            ++summary.nSkipped;
            break;
        }
    }
    return summary;
}

// Cuts the working directory off the front when the path begins with it: with "/w/" as the
// directory, "/w/a/b" prints as "a/b". Any other path is printed whole.
std::string CRunReportPrinter::NameOf(const std::string& strBase) const
{
    return CNameText::Escape(
        strBase.compare(0, m_strWorkDir.size(), m_strWorkDir) == 0 ? strBase.substr(m_strWorkDir.size()) : strBase);
}

// Builds the line from the parts that apply: name and outcome, sizes when done, the backup, the
// place it is put back from, and the reason last.
std::string CRunReportPrinter::MailboxLine(const MailboxReport& mailbox) const
{
    std::string strLine = NameOf(mailbox.strBase) + ": " + OutcomeText(mailbox.outcome);
    if (mailbox.outcome == MailboxOutcome::Done) {
        strLine += ", " + CByteSize::Text(mailbox.nSizeBefore, m_bExactBytes) + " -> " +
                   CByteSize::Text(mailbox.nSizeAfter, m_bExactBytes);
    }
    // Backup paths are escaped but not shortened, so they print in full even inside the working
    // directory.
    if (!mailbox.strBackupBase.empty())
        strLine += ", backup in " + CNameText::Escape(mailbox.strBackupBase);
    if (!mailbox.strRestoredFrom.empty())
        strLine +=
            std::string(mailbox.outcome == MailboxOutcome::Done ? ", put back from " : ", to be put back from ") +
            CNameText::Escape(mailbox.strRestoredFrom);
    const std::string strReason = ReasonOf(mailbox);
    // For a mailbox that was done the reason is a remark added after a semicolon; otherwise it
    // explains the outcome and follows a colon.
    if (!strReason.empty())
        strLine += (mailbox.outcome == MailboxOutcome::Done ? "; " : ": ") + strReason;
    return strLine;
}

// setPrinted holds the base paths of mailboxes whose lines are already out, so they are not
// printed twice. bQuiet drops the mailbox lines and the summary, but not the result or the names
// of the mailboxes not done.
void CRunReportPrinter::PrintText(std::ostream& out, const RunReport& report, const std::string& strResult,
                                  double dSeconds, bool bQuiet, const std::set<std::string>& setPrinted) const
{
    // A run that took no mailbox has only its result to tell.
    if (!bQuiet && !report.arrMailboxes.empty()) {
        for (const MailboxReport& mailbox : SortedByName(report)) {
            if (setPrinted.count(mailbox.strBase) == 0)
                out << MailboxLine(mailbox) << '\n';
        }
        // Counts the whole report, including mailboxes whose lines were skipped above.
        const RunSummary summary = Summarize(report);
        out << summary.nDone << " done, " << summary.nFailed << " failed, " << summary.nSkipped << " skipped; "
            << CByteSize::Text(summary.nReclaimed, m_bExactBytes) << (m_bExactBytes ? " bytes" : "") << " reclaimed in "
            << SecondsText(dSeconds) << '\n';
    }
    out << strResult << '\n';
    // A result line counts what was done; a run that left mailboxes undone
    // does not end on it, but on their names.
    std::vector<std::string> arrUndone;
    for (const MailboxReport& mailbox : SortedByName(report)) {
        if (mailbox.outcome != MailboxOutcome::Done)
            arrUndone.push_back(NameOf(mailbox.strBase));
    }
    if (!arrUndone.empty())
        out << NotDoneLine(arrUndone) << '\n';
}

// The JSON form carries every mailbox and restore, whatever was printed before, and takes the exit
// code from the caller so that scripts see it in the output too.
void CRunReportPrinter::PrintJson(std::ostream& out, const RunReport& report,
                                  const std::vector<RestoreReport>& arrRestores, const std::string& strResult,
                                  double dSeconds, int nExitCode) const
{
    // The ordered type keeps the keys in the order they are written here; the plain JSON type
    // would sort them.
    nlohmann::ordered_json json = {
        {JsonSchemaKey, JsonSchemaVersion},
        {"command", m_strCommand},
        {"end", EndText(report.end)},
        {"result", strResult},
        {"exit_code", nExitCode},
        {"mailboxes", nlohmann::ordered_json::array()},
        {"restores", nlohmann::ordered_json::array()},
    };
    // Present only when the run has an error text, so a reader must allow for the key being
    // absent.
    if (!report.strError.empty())
        json["error"] = report.strError;
    for (const MailboxReport& mailbox : SortedByName(report)) {
        // A braced list of pairs that each start with a string becomes a JSON object, so each
        // mailbox is appended as one object.
        json["mailboxes"].push_back({
            {"path", NameOf(mailbox.strBase)},
            {"outcome", OutcomeText(mailbox.outcome)},
            {"reason", ReasonOf(mailbox)},
            // A stable name of the failed file operation behind the reason,
            // for scripts; null when none was.
            {"cause", mailbox.status.IsOk() ? nlohmann::ordered_json() : nlohmann::ordered_json(mailbox.status.Code())},
            {"size_before", mailbox.nSizeBefore},
            // Only a mailbox that was done has a size after the run.
            {"size_after", mailbox.outcome == MailboxOutcome::Done ? nlohmann::ordered_json(mailbox.nSizeAfter)
                                                                   : nlohmann::ordered_json()},
            {"backup", CNameText::Escape(mailbox.strBackupBase)},
        });
        // Added to the object just appended, and left out entirely when nothing was put back.
        if (!mailbox.strRestoredFrom.empty())
            json["mailboxes"].back()["restored_from"] = CNameText::Escape(mailbox.strRestoredFrom);
    }
    // Restores keep the order in which they were given; unlike the mailboxes, they are not sorted.
    for (const RestoreReport& restore : arrRestores) {
        json["restores"].push_back({
            {"path", NameOf(restore.strMailbox)},
            {"restored", restore.bRestored},
            {"problem", restore.strProblem},
        });
    }
    const RunSummary summary = Summarize(report);
    // "reclaimed" is a plain number of bytes and "seconds" an unrounded number, whatever size
    // format the text output uses.
    json["summary"] = {
        {"done", summary.nDone},           {"failed", summary.nFailed}, {"skipped", summary.nSkipped},
        {"reclaimed", summary.nReclaimed}, {"seconds", dSeconds},
    };
    // Without an indent argument dump writes no line breaks, so the whole report is one line. It
    // throws on strings that are not valid UTF-8, which is one reason why names must go through
    // the escaping above.
    out << json.dump() << '\n';
}
