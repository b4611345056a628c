// A power loss at any point of compact or repair loses no message.
//
// A first run records every disk call. Then, for each crash point, the same
// run is repeated on a fresh copy of the installation with the power cut at
// that call (that call and every later one never reach the disk), the disk
// is put into a state a power loss could leave, and the same operation runs
// again on the real disk. Every mailbox must then hold exactly what the
// operation makes of it, and no hidden copy or restore note may be left.
// The states tried at each point: every change not flushed undone, and, as
// a journal written in order may leave, each longer run of the oldest
// unflushed folder changes kept (so a pair can be found half replaced).
//
// Crash points: before and after every flush (Sync, SyncPath), before every
// call from the first staged copy of the hand-over on, and after the run.
//
// Mail may arrive between the crash and the next run: the append variants add
// a message the way the command line's add does, before the run again, and
// that message must be there too.
#include "CrashSimulationEnv.h"
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"

#include "maintenance/RunScope.h"
#include "store/FileNames.h"

#include <filesystem>
#include <set>

using namespace RunsTest;

namespace {

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

enum class Rewrite { Compact, Repair };

struct CrashCase {
    Rewrite rewrite;
    // A message is added after the crash, before the run again.
    bool bAppend;
};

std::string NameOf(const CrashCase& c)
{
    return std::string(c.rewrite == Rewrite::Compact ? "Compact" : "Repair") + (c.bAppend ? "ThenAppend" : "");
}

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << NameOf(c);
}

const TestMessage Arrived = {"Subject: arrived after the crash\r\n", "a message added before the next run", {}};

// What a reader sees of each message; a repaired message's header section
// holds its whole old block, read through to that block's own header.
std::vector<MessageContent> ReadThrough(const std::string& strBase)
{
    std::vector<MessageContent> arrMessages = ReadMessages(strBase);
    for (MessageContent& message : arrMessages) {
        while (message.strHeader.compare(0, fmt::HeaderStart.size(), fmt::HeaderStart) == 0)
            message.strHeader.erase(0, fmt::HeaderStart.size());
    }
    return arrMessages;
}

struct CrashMailboxPlan {
    const char* pszRelative;
    int nMessages;
    std::vector<int> arrDeleted;
};

// In a folder of its own, apart from the temporary folder.
const CrashMailboxPlan CrashMailboxes[] = {
    {"Mail/Inbox", 5, {1, 3}},
};

class CrashSimulationTest : public testing::TestWithParam<CrashCase> {
protected:
    CrashSimulationTest() : m_crash(CEnv::Default(), m_inst.m_dir.Path("shadow")), m_power(&m_crash) {}

    void SetUp() override
    {
        for (const CrashMailboxPlan& plan : CrashMailboxes) {
            const std::vector<TestMessage> arrMessages = MakeMessages(plan.nMessages, plan.pszRelative);
            const std::string strBase = m_inst.AddMailbox(plan.pszRelative, arrMessages);
            std::vector<TestMessage> arrLive;
            for (int i = 0; i < plan.nMessages; ++i) {
                if (std::find(plan.arrDeleted.begin(), plan.arrDeleted.end(), i) == plan.arrDeleted.end())
                    arrLive.push_back(arrMessages[static_cast<size_t>(i)]);
            }
            for (int nRecord : plan.arrDeleted)
                m_inst.MarkDeleted(plan.pszRelative, nRecord);
            WriteWholeFile(FileNames::FileOf(strBase, fmt::CompanionExtension1), "companion");
            std::vector<TestMessage> arrKept = GetParam().rewrite == Rewrite::Repair ? arrMessages : arrLive;
            if (GetParam().bAppend)
                arrKept.push_back(Arrived);
            m_mapExpected[strBase] = Contents(arrKept);
        }
        m_inst.Discover(OptionRepair);
        m_strPristine = m_inst.m_dir.Path("pristine");
        fs::copy(WorkFolder(), m_strPristine, fs::copy_options::recursive);
    }

    std::string WorkFolder() const { return fs::path(m_inst.WorkDir()).parent_path().string(); }

    void Restore()
    {
        fs::remove_all(WorkFolder());
        fs::copy(m_strPristine, WorkFolder(), fs::copy_options::recursive);
    }

    RunReport Run(CEnv* pEnv)
    {
        CFakeRunContext context;
        for (const CrashMailboxPlan& plan : CrashMailboxes)
            context.m_arrChecked.insert(m_inst.Item(plan.pszRelative));
        auto pRuns = m_inst.MakeRuns(context, pEnv);
        if (GetParam().rewrite == Rewrite::Compact)
            pRuns->CompactMailboxes();
        else
            pRuns->RepairMailboxes();
        return pRuns->GetLastReport();
    }

    // Adds Arrived to every mailbox as the command line's add does: a
    // restore the mailbox waits for comes first. "" when it was added.
    std::string Append()
    {
        const Services services = m_inst.RunServices();
        for (const auto& [strBase, arrExpected] : m_mapExpected) {
            const std::string strRefused = CRunScope::SettleBeforeWriting(m_inst.WorkDir(), strBase, services);
            if (!strRefused.empty())
                return "\n    the append was refused: " + strRefused;
            CMailbox mailbox(strBase, services);
            if (mailbox.AddMessage(Arrived.strHeader, Arrived.strBody, {}, 0) < 0 || !mailbox.Flush())
                return "\n    the append failed";
        }
        return std::string();
    }

    // The crash points of a run whose calls were these, as "power cut at
    // call N" (N = calls + 1: after the run).
    static std::set<uint64_t> CrashPoints(const std::vector<FaultCall>& arrCalls)
    {
        std::set<uint64_t> setPoints;
        bool bHandOver = false;
        for (uint64_t n = 1; n <= arrCalls.size(); ++n) {
            const FaultCall& call = arrCalls[n - 1];
            bHandOver = bHandOver || call.strName == "StageCopy";
            if (call.strName == "Sync" || call.strName == "SyncPath") {
                setPoints.insert(n);
                setPoints.insert(n + 1);
            }
            if (bHandOver)
                setPoints.insert(n);
        }
        setPoints.insert(arrCalls.size() + 1);
        return setPoints;
    }

    // "" when every mailbox holds what it should after the run on the real
    // disk, and nothing temporary is left.
    std::string Check(const RunReport& report)
    {
        std::string strProblems;
        if (!report.IsComplete())
            strProblems += "\n    the run after the crash did not do everything (end " +
                           std::to_string(static_cast<int>(report.end)) + ")";
        for (const MailboxReport& mailbox : report.arrMailboxes) {
            if (mailbox.outcome != MailboxOutcome::Done)
                strProblems += "\n    " + mailbox.strBase + " not done: " + mailbox.strReason;
        }
        for (const RestoreReport& restore : report.arrRestores) {
            if (!restore.strProblem.empty())
                strProblems += "\n    restore: " + restore.strProblem;
        }
        for (const auto& [strBase, arrExpected] : m_mapExpected) {
            const std::vector<MessageContent> arrActual = ReadThrough(strBase);
            if (arrActual != arrExpected)
                strProblems += "\n    " + strBase + " holds " + std::to_string(arrActual.size()) +
                               " message(s) instead of " + std::to_string(arrExpected.size()) + ": " +
                               testing::PrintToString(arrActual);
        }
        for (const auto& entry : fs::recursive_directory_iterator(WorkFolder())) {
            const std::string strName = entry.path().filename().string();
            if (strName.compare(0, HiddenCopyPrefix.size(), HiddenCopyPrefix) == 0 ||
                entry.path().extension() == FileNames::RestoreNoteExtension)
                strProblems += "\n    left behind: " + entry.path().string();
        }
        return strProblems;
    }

    CInstallation m_inst;
    CRecordingReporter m_reporter;
    CCrashSimulationEnv m_crash;
    // Cuts the power: from the armed call on, nothing reaches the disk.
    CFaultInjectionEnv m_power;
    std::string m_strPristine;
    std::map<std::string, std::vector<MessageContent>> m_mapExpected;
};

TEST_P(CrashSimulationTest, APowerLossAtAnyPointLosesNoMessage)
{
    Restore();
    m_power.Disarm();
    const RunReport dry = Run(&m_power);
    ASSERT_TRUE(dry.IsComplete());
    const std::vector<FaultCall> arrCalls = m_power.GetCalls();
    m_crash.Crash();
    const std::set<uint64_t> setPoints = CrashPoints(arrCalls);
    ASSERT_GT(setPoints.size(), 2u);

    std::vector<std::string> arrFailures;
    // States after which a mailbox had to be put back from its temporary
    // copy: the ones that reach the dangerous part of the run.
    int nRestored = 0;
    int nStates = 0;
    for (uint64_t nCall : setPoints) {
        size_t nUnflushed = 0;
        for (size_t nKept = 0; nKept <= nUnflushed; ++nKept) {
            Restore();
            m_power.Arm({nCall, true, FaultKind::Generic, FaultScope::ReadsAndWrites});
            Run(&m_power);
            nUnflushed = m_crash.GetUnsyncedEntryCount();
            m_crash.Crash(nKept);
            ++nStates;
            std::string strProblems = GetParam().bAppend ? Append() : std::string();
            const RunReport again = Run(CEnv::Default());
            for (const RestoreReport& restore : again.arrRestores)
                nRestored += restore.bRestored ? 1 : 0;
            strProblems += Check(again);
            if (!strProblems.empty()) {
                const std::string strWhere =
                    nCall <= arrCalls.size() ? DescribeCall(arrCalls[nCall - 1]) : std::string("the end of the run");
                arrFailures.push_back("power lost at call " + std::to_string(nCall) + " of " +
                                      std::to_string(arrCalls.size()) + " (" + strWhere + "), " +
                                      std::to_string(nKept) + " of " + std::to_string(nUnflushed) +
                                      " unflushed folder changes kept:" + strProblems);
            }
        }
    }
    std::cout << "[ crashes  ] " << NameOf(GetParam()) << ": " << setPoints.size() << " crash points of "
              << arrCalls.size() << " calls, " << nStates << " disk states after them, " << nRestored
              << " of which needed the temporary copy put back\n";
    EXPECT_EQ(arrFailures, std::vector<std::string>());
    // The appends put a waiting mailbox back themselves.
    if (!GetParam().bAppend) {
        EXPECT_GT(nRestored, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, CrashSimulationTest,
                         testing::Values(CrashCase{Rewrite::Compact, false}, CrashCase{Rewrite::Repair, false},
                                         CrashCase{Rewrite::Compact, true}, CrashCase{Rewrite::Repair, true}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return NameOf(info.param); });

} // namespace
