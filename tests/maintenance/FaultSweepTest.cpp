// No disk failure, at any point of a run, loses a message.
//
// Each sweep takes one operation (compact, compact with a backup, repair,
// backup, clean/backup) over a small installation: several mailboxes in
// nested folders, with live and deleted messages, notes, attachments and
// companion files. It fails the Nth disk call of the run (N = 1, 2, ... up to
// the calls a run on a healthy disk makes), for reads and for writes, once or
// from then on,
// with EIO, a full disk, and short reads and writes. After each faulted run
// it checks what the report claims, runs the same operation again on a
// healthy disk, and checks that every mailbox holds exactly the messages it
// should (compaction drops the deleted ones, repair brings them back), that
// every report of a mailbox done is true, and that no hidden copy or restore
// note is left.
//
// The normal test run sweeps a slice of the points to stay fast: every few
// N (a different offset per kind of fault), and every call that decides what
// becomes of a file's name (existence tests, deletes, renames, copies,
// folder flushes) failed once with EIO; PELLOQUIN_FULL_SWEEP=1 sweeps every
// N of every kind of fault. Each failing N is told: the operation, the kind
// of fault, N, the call that failed and what went wrong.
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"
#include "TestServices.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxBackup.h"
#include "store/FileNames.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace RunsTest;

namespace {

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

enum class Operation { Compact, CompactWithBackup, Repair, Backup, Clean };

const char* NameOf(Operation op)
{
    switch (op) {
    case Operation::Compact:
        return "Compact";
    case Operation::CompactWithBackup:
        return "CompactWithBackup";
    case Operation::Repair:
        return "Repair";
    case Operation::Backup:
        return "Backup";
    case Operation::Clean:
        return "Clean";
    }
    return "?";
}

void PrintTo(Operation op, std::ostream* os)
{
    *os << NameOf(op);
}

// A message as a reader sees it, whatever compaction or repair made of its
// block: the identifier lines the store stamps are left out, and a repaired
// message, whose header section holds its whole old block, is read through
// to the sections of that block.
struct StoredMessage {
    std::string strHeader;
    std::string strBody;
    std::string strNotes;
    std::vector<std::string> arrAttachments;
    bool operator==(const StoredMessage&) const = default;
};

std::vector<StoredMessage> ReadStored(const std::string& strBase)
{
    std::vector<StoredMessage> arrMessages;
    CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
    for (int n = 0; n < mailbox.GetMessageCount(); ++n) {
        StoredMessage message;
        std::string strHeader = mailbox.GetHeader(n);
        while (strHeader.compare(0, fmt::HeaderStart.size(), fmt::HeaderStart) == 0)
            strHeader.erase(0, fmt::HeaderStart.size());
        message.strHeader = WithoutIdentifierLines(strHeader);
        message.strBody = mailbox.GetBody(n);
        message.strNotes = mailbox.GetNotes(n);
        mailbox.GetAttachments(message.arrAttachments, n);
        arrMessages.push_back(std::move(message));
    }
    return arrMessages;
}

std::string Bodies(const std::vector<StoredMessage>& arrMessages)
{
    std::string strText = "[";
    for (const StoredMessage& message : arrMessages)
        strText += (strText.size() > 1 ? " | " : "") + testing::PrintToString(message.strBody);
    return strText + "]";
}

// "" when the mailbox at strBase holds exactly arrExpected.
std::string Compare(const std::string& strBase, const std::vector<StoredMessage>& arrExpected)
{
    const std::vector<StoredMessage> arrActual = ReadStored(strBase);
    if (arrActual == arrExpected)
        return std::string();
    return strBase + " holds " + std::to_string(arrActual.size()) + " message(s) " + Bodies(arrActual) +
           " instead of " + std::to_string(arrExpected.size()) + " " + Bodies(arrExpected);
}

struct MailboxPlan {
    const char* pszRelative;
    int nMessages;
    // Records Zarvell marked as deleted, 0-based.
    std::vector<int> arrDeleted;
    std::vector<std::string_view> arrCompanions;
};

// Names are distinct: clean keeps its copies under the mailbox's name alone.
const MailboxPlan Mailboxes[] = {
    {"Inbox", 5, {1, 3}, {fmt::CompanionExtension1, fmt::CompanionExtension2}},
    {"Mail/Sent", 3, {0}, {}},
    {"Mail/Old/2003", 4, {}, {fmt::CompanionExtension2}},
    {"Nothing", 2, {0, 1}, {fmt::CompanionExtension1}},
};

struct ExpectedMailbox {
    std::string strBase;
    std::vector<StoredMessage> arrLive;
    // Deleted ones included, as repair rebuilds them.
    std::vector<StoredMessage> arrAll;
    // Bodies of the deleted messages, which compaction must drop.
    std::vector<std::string> arrDeletedBodies;
    std::map<std::string, std::string> mapBytes;
};

struct SweepPlan {
    const char* pszName;
    FaultScope scope;
    FaultKind kind;
    bool bPersistent;
};

const SweepPlan Plans[] = {
    {"read EIO once", FaultScope::Reads, FaultKind::Generic, false},
    {"read EIO from then on", FaultScope::Reads, FaultKind::Generic, true},
    {"short read told as success, once", FaultScope::Reads, FaultKind::ShortReadReportedAsSuccess, false},
    {"short reads told as success from then on", FaultScope::Reads, FaultKind::ShortReadReportedAsSuccess, true},
    {"short read told as failure, once", FaultScope::Reads, FaultKind::ShortReadReportedAsFailure, false},
    {"short reads told as failure from then on", FaultScope::Reads, FaultKind::ShortReadReportedAsFailure, true},
    {"write EIO once", FaultScope::Writes, FaultKind::Generic, false},
    {"write EIO from then on", FaultScope::Writes, FaultKind::Generic, true},
    {"disk full once", FaultScope::Writes, FaultKind::DiskFull, false},
    {"disk full from then on", FaultScope::Writes, FaultKind::DiskFull, true},
    {"short write once", FaultScope::Writes, FaultKind::ShortWrite, false},
    {"short writes from then on", FaultScope::Writes, FaultKind::ShortWrite, true},
};

// Every N in the full sweep; otherwise every SliceStride-th, starting at a
// different N for each kind of fault so that the kinds together cover more,
// and every call named here failed once with EIO.
constexpr uint64_t SliceStride = 15;
const std::string_view NameDecidingCalls[] = {"PathExists", "DeleteFile", "RenameFile",
                                              "StageCopy",  "CopyFile",   "SyncPath"};

bool IsNameDeciding(const std::string& strCall)
{
    return std::find(std::begin(NameDecidingCalls), std::end(NameDecidingCalls), strCall) !=
           std::end(NameDecidingCalls);
}

bool IsSet(const char* pszVariable)
{
    const char* pszValue = std::getenv(pszVariable);
    return pszValue && std::string(pszValue) == "1";
}

class FaultSweepTest : public testing::TestWithParam<Operation> {
protected:
    FaultSweepTest() : m_faults(CEnv::Default()) {}

    void SetUp() override
    {
        for (const MailboxPlan& plan : Mailboxes)
            AddMailbox(plan);
        m_inst.Discover(OptionBackup);
        m_strPristine = m_inst.m_dir.Path("pristine");
        fs::copy(WorkFolder(), m_strPristine, fs::copy_options::recursive);
        m_inst.m_dir.MakeDir("backups");
    }

    void AddMailbox(const MailboxPlan& plan)
    {
        ExpectedMailbox expected;
        expected.strBase = m_inst.Base(plan.pszRelative);
        fs::create_directories(fs::path(expected.strBase).parent_path());
        const std::vector<TestMessage> arrMessages = MakeMessages(plan.nMessages, plan.pszRelative);
        {
            CMailbox mailbox(expected.strBase, TestServices());
            ASSERT_TRUE(mailbox.IsOpen());
            for (int i = 0; i < plan.nMessages; ++i) {
                CMailMessage message;
                message.SetHeader(arrMessages[i].strHeader);
                message.SetBody(arrMessages[i].strBody);
                message.SetNotes(i % 2 == 1 ? std::string(plan.pszRelative) + " note " + std::to_string(i) : "");
                message.SetAttachments(arrMessages[i].arrAttachments);
                message.SetState(static_cast<uint32_t>(i));
                ASSERT_GE(mailbox.AppendMessage(&message, true), 0);
                const bool bDeleted =
                    std::find(plan.arrDeleted.begin(), plan.arrDeleted.end(), i) != plan.arrDeleted.end();
                StoredMessage stored{WithoutIdentifierLines(arrMessages[i].strHeader), message.GetBody(),
                                     message.GetNotes(), message.Attachments()};
                if (bDeleted)
                    expected.arrDeletedBodies.push_back(message.GetBody());
                else
                    expected.arrLive.push_back(stored);
                expected.arrAll.push_back(std::move(stored));
            }
            ASSERT_TRUE(mailbox.Flush());
        }
        for (int nRecord : plan.arrDeleted)
            m_inst.MarkDeleted(plan.pszRelative, nRecord);
        m_inst.Settle(plan.pszRelative);
        for (std::string_view strExtension : plan.arrCompanions)
            WriteWholeFile(FileNames::FileOf(expected.strBase, strExtension), "companion of " + expected.strBase);
        expected.mapBytes = FileSetBytes(expected.strBase);
        ASSERT_EQ(Compare(expected.strBase, expected.arrLive), "");
        m_arrExpected.push_back(std::move(expected));
    }

    std::string WorkFolder() const { return fs::path(m_inst.WorkDir()).parent_path().string(); }
    std::string BackupFolder() const { return m_inst.m_dir.Path("backups/"); }
    std::string CleanFolder() const
    {
        CAppContext app;
        app.m_strWorkingDir = m_inst.WorkDir();
        return CMailboxBackup(app.GetUserFoldersDirectory(), CEnv::Default()).GetBackupFolder();
    }

    // The installation as it was built, and no backups.
    void Restore()
    {
        fs::remove_all(WorkFolder());
        fs::copy(m_strPristine, WorkFolder(), fs::copy_options::recursive);
        fs::remove_all(BackupFolder());
        fs::create_directory(BackupFolder());
    }

    RunReport Run(Operation op, CEnv* pEnv)
    {
        CFakeRunContext context;
        for (const MailboxPlan& plan : Mailboxes)
            context.m_arrChecked.insert(m_inst.Item(plan.pszRelative));
        context.m_bBackupAnswer = op == Operation::CompactWithBackup || op == Operation::Backup;
        context.m_strFolderChoice = BackupFolder();
        auto pRuns = m_inst.MakeRuns(context, pEnv);
        switch (op) {
        case Operation::Compact:
        case Operation::CompactWithBackup:
            pRuns->CompactMailboxes();
            break;
        case Operation::Repair:
            pRuns->RepairMailboxes();
            break;
        case Operation::Backup:
            pRuns->BackupMailboxes();
            break;
        case Operation::Clean:
            pRuns->CleanBackupMailboxes();
            break;
        }
        return pRuns->GetLastReport();
    }

    // Whether a restore note in the temporary folder names strBase.
    bool IsWaitingToBeRestored(const std::string& strBase) const
    {
        for (const auto& entry : fs::directory_iterator(FileNames::TempFolderOf(m_inst.WorkDir()))) {
            const std::string strPath = entry.path().string();
            if (entry.path().extension() != FileNames::RestoreNoteExtension)
                continue;
            const std::string strNote = ReadWholeFile(strPath);
            if (strNote.compare(0, strBase.size() + 1, strBase + "\n") == 0)
                return true;
        }
        return false;
    }

    // Whether some pair in strFolder holds exactly arrMessages.
    static bool AnyPairHolds(const std::string& strFolder, const std::vector<StoredMessage>& arrMessages)
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(strFolder, ec)) {
            if (entry.path().extension() != fmt::DataExtension)
                continue;
            const std::string strBase = (entry.path().parent_path() / entry.path().stem()).string();
            if (fs::exists(FileNames::IndexFileOf(strBase)) && ReadStored(strBase) == arrMessages)
                return true;
        }
        return false;
    }

    static std::string Describe(const RunReport& report)
    {
        std::ostringstream text;
        text << "run end " << static_cast<int>(report.end)
             << (report.strError.empty() ? "" : " (" + report.strError + ")");
        for (const RestoreReport& restore : report.arrRestores)
            text << "; restore of " << restore.strMailbox
                 << (restore.strProblem.empty() ? " settled" : ": " + restore.strProblem);
        for (const MailboxReport& mailbox : report.arrMailboxes)
            text << "; " << mailbox.strBase << " " << static_cast<int>(mailbox.outcome) << " " << mailbox.strReason;
        return text.str();
    }

    static const MailboxReport* Find(const RunReport& report, const std::string& strBase)
    {
        for (const MailboxReport& mailbox : report.arrMailboxes) {
            if (mailbox.strBase == strBase)
                return &mailbox;
        }
        return nullptr;
    }

    // What a compacted mailbox must be: its live messages only, its deleted
    // ones gone from the data file, no companion files; a companion that
    // could not be removed is acceptable only when the report tells so.
    static std::string CheckCompacted(const ExpectedMailbox& expected, const MailboxReport* pReport)
    {
        std::string strProblems = Compare(expected.strBase, expected.arrLive);
        const std::string strData = ReadWholeFile(FileNames::DataFileOf(expected.strBase));
        for (const std::string& strBody : expected.arrDeletedBodies) {
            if (strData.find(std::string(fmt::BodyStart) + strBody) != std::string::npos)
                strProblems += " its data file still holds the deleted message " + testing::PrintToString(strBody);
        }
        const bool bToldOfCompanions = pReport && !pReport->strReason.empty();
        for (std::string_view strExtension : {fmt::CompanionExtension1, fmt::CompanionExtension2}) {
            if (fs::exists(FileNames::FileOf(expected.strBase, strExtension)) && !bToldOfCompanions)
                strProblems +=
                    " its companion " + std::string(strExtension) + " is still there, and the report does not say so";
        }
        return strProblems;
    }

    // What the faulted run's report claims must be true; a mailbox it did
    // not do must be as it was (or named by a restore note, for the next run
    // to settle), and no message may be anywhere but where it belongs.
    std::string CheckFaultedRun(Operation op, const RunReport& report)
    {
        std::string strProblems;
        auto problem = [&](const std::string& strText) {
            if (!strText.empty())
                strProblems += "\n    " + strText;
        };
        for (const ExpectedMailbox& expected : m_arrExpected) {
            const MailboxReport* pReport = Find(report, expected.strBase);
            const bool bDone = pReport && pReport->outcome == MailboxOutcome::Done;
            const bool bUnchanged = FileSetBytes(expected.strBase) == expected.mapBytes;
            const std::string strDone = "reported done, but ";
            switch (op) {
            case Operation::Compact:
            case Operation::CompactWithBackup:
            case Operation::Repair:
                if (bDone) {
                    const std::string strWrong = op == Operation::Repair ? Compare(expected.strBase, expected.arrAll)
                                                                         : CheckCompacted(expected, pReport);
                    problem(strWrong.empty() ? "" : strDone + strWrong);
                    if (op == Operation::CompactWithBackup)
                        problem(pReport->strBackupBase.empty() ? strDone + "without a backup copy"
                                                               : Compare(pReport->strBackupBase, expected.arrLive));
                } else if (!bUnchanged && !IsWaitingToBeRestored(expected.strBase)) {
                    problem(expected.strBase +
                            " was not done, yet it changed: " + Compare(expected.strBase, expected.arrLive));
                }
                break;
            case Operation::Backup:
                problem(bUnchanged ? "" : expected.strBase + " changed during a backup");
                if (bDone)
                    problem(Compare(pReport->strBackupBase, expected.arrLive));
                break;
            case Operation::Clean:
                if (bDone) {
                    problem(Compare(expected.strBase, {}));
                    problem(Compare(pReport->strBackupBase, expected.arrLive));
                } else if (Compare(expected.strBase, expected.arrLive) != "" &&
                           !AnyPairHolds(CleanFolder(), expected.arrLive)) {
                    problem(expected.strBase + " was not cleaned, lost messages and has no copy holding them: " +
                            Compare(expected.strBase, expected.arrLive));
                }
                break;
            }
        }
        return strProblems;
    }

    // After a run on a healthy disk every mailbox must be what the
    // operation makes of it, and nothing temporary may be left.
    std::string CheckHealthyRun(Operation op, const RunReport& report)
    {
        std::string strProblems;
        auto problem = [&](const std::string& strText) {
            if (!strText.empty())
                strProblems += "\n    " + strText;
        };
        if (!report.IsComplete())
            problem("the run on a healthy disk did not do everything: " + Describe(report));
        for (const ExpectedMailbox& expected : m_arrExpected) {
            const MailboxReport* pReport = Find(report, expected.strBase);
            switch (op) {
            case Operation::Compact:
            case Operation::CompactWithBackup:
                problem(CheckCompacted(expected, nullptr));
                break;
            case Operation::Repair:
                problem(Compare(expected.strBase, expected.arrAll));
                break;
            case Operation::Backup:
                problem(FileSetBytes(expected.strBase) == expected.mapBytes ? "" : expected.strBase + " changed");
                if (pReport)
                    problem(Compare(pReport->strBackupBase, expected.arrLive));
                break;
            case Operation::Clean:
                problem(Compare(expected.strBase, {}));
                problem(AnyPairHolds(CleanFolder(), expected.arrLive)
                            ? ""
                            : "no copy in " + CleanFolder() + " holds the messages of " + expected.strBase);
                break;
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(m_inst.m_dir.Root())) {
            const std::string strName = entry.path().filename().string();
            if (strName.compare(0, HiddenCopyPrefix.size(), HiddenCopyPrefix) == 0 ||
                entry.path().extension() == FileNames::RestoreNoteExtension)
                problem("left behind: " + entry.path().string());
        }
        return strProblems;
    }

    // Sweeps one kind of fault over the run whose calls on a healthy disk
    // were arrCalls; the failing Ns, described, or "". *pnPoints counts the
    // faulted runs.
    std::string Sweep(Operation op, const SweepPlan& plan, const std::vector<FaultCall>& arrCalls, bool bFull,
                      uint64_t nFirst, int* pnPoints)
    {
        // A run is the same as on a healthy disk up to its failing call, so
        // the Nth counted call of the healthy run is the one N fails.
        const FaultPlan counting{1, false, plan.kind, plan.scope};
        std::vector<std::string> arrCounted;
        for (const FaultCall& call : arrCalls) {
            if (CFaultInjectionEnv::Counts(counting, call))
                arrCounted.push_back(call.strName);
        }
        const bool bOnceEio = plan.kind == FaultKind::Generic && !plan.bPersistent;
        std::string strFailures;
        for (uint64_t nCall = 1; nCall <= arrCounted.size(); ++nCall) {
            const bool bInSlice = nCall >= nFirst && (nCall - nFirst) % SliceStride == 0;
            if (!bFull && !bInSlice && !(bOnceEio && IsNameDeciding(arrCounted[nCall - 1])))
                continue;
            Restore();
            m_faults.Arm({nCall, plan.bPersistent, plan.kind, plan.scope});
            const RunReport faulted = Run(op, &m_faults);
            if (!m_faults.HasFired()) {
                ADD_FAILURE() << NameOf(op) << ", " << plan.pszName << ": call " << nCall
                              << " was not reached; the run is not the same each time";
                break;
            }
            ++*pnPoints;
            const std::string strFailure = m_faults.DescribeFirstFailure();
            std::string strProblems = CheckFaultedRun(op, faulted);
            const RunReport healthy = Run(op, CEnv::Default());
            const std::string strHealthy = CheckHealthyRun(op, healthy);
            if (!strHealthy.empty())
                strProblems += "\n  then, after the same run on a healthy disk:" + strHealthy;
            if (!strProblems.empty()) {
                strFailures += std::string(NameOf(op)) + ", " + plan.pszName + ", N = " + std::to_string(nCall) +
                               " (failed call " + strFailure + "; faulted run: " + Describe(faulted) +
                               "):" + strProblems + "\n";
            }
        }
        return strFailures;
    }

    CInstallation m_inst;
    CRecordingReporter m_reporter;
    CFaultInjectionEnv m_faults;
    std::string m_strPristine;
    std::vector<ExpectedMailbox> m_arrExpected;
};

TEST_P(FaultSweepTest, NoFailureAtAnyPointLosesAMessage)
{
    const Operation op = GetParam();
    // The run on a healthy disk does everything; the sweep then fails its
    // calls in turn.
    Restore();
    m_faults.Disarm();
    EXPECT_EQ(CheckHealthyRun(op, Run(op, &m_faults)), "");
    const std::vector<FaultCall> arrCalls = m_faults.GetCalls();
    int nReads = 0;
    int nWrites = 0;
    int nTransfers = 0;
    for (const FaultCall& call : arrCalls) {
        (call.bWrite ? nWrites : nReads) += 1;
        nTransfers += call.strName == "ReadAt" || call.strName == "WriteAt" ? 1 : 0;
    }

    const bool bFull = IsSet("PELLOQUIN_FULL_SWEEP");
    int nPoints = 0;
    uint64_t nPlan = 0;
    for (const SweepPlan& plan : Plans)
        EXPECT_EQ(Sweep(op, plan, arrCalls, bFull, 1 + (nPlan++ % SliceStride), &nPoints), "");
    std::cout << "[ sweep    ] " << NameOf(op) << ": " << nReads << " reads and " << nWrites << " writes ("
              << nTransfers << " of them ReadAt or WriteAt), " << nPoints << " faulted runs ("
              << (bFull ? "every point" : "a slice; PELLOQUIN_FULL_SWEEP=1 for every point") << ")\n";
    EXPECT_GT(nPoints, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweepTest,
                         testing::Values(Operation::Compact, Operation::CompactWithBackup, Operation::Repair,
                                         Operation::Backup, Operation::Clean),
                         [](const testing::TestParamInfo<Operation>& info) { return NameOf(info.param); });

} // namespace
