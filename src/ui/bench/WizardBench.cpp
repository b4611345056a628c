// Speed of the wizard's pages against the work they wrap, on Qt's offscreen
// platform, each figure as a ratio of a floor measured in the same run:
//  - TreeFill: the processing page rebuilding its tree (discovery into the
//    page's tree control, then the tree laid out and painted) for 10,000
//    folders holding 20,000 mailboxes, against TreeFill/floor: discovery
//    alone into the in-memory tree; goal <= 2x;
//  - PageCompact: compacting a mailbox of 100,000 messages of about 10 KB
//    (about 1 GiB, every tenth deleted) from the shown processing page, with
//    its pump and its progress bar, against PageCompact/floor: the same run
//    through the command line's run observer; goal <= 1.1x (the pump must
//    not slow a run while no one touches the window).
// PELLOQUIN_BENCH_SCALE (default 1) scales the message, folder and mailbox
// counts.
#include "BenchServices.h"
#include "RatioReporter.h"

#include "CliRunObserver.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/MemoryTreeModel.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "platform/HostProcesses.h"
#include "store/MailboxFormat.h"
#include "store/MessageBlock.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/JxPropertySheet.h"
#include "ui/ProcessPage.h"
#include "ui/WizardApp.h"
#include "ui/WizardDialogs.h"

#include <QApplication>
#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

namespace {

// Read anew at each call. Text that atof cannot parse counts as 0, which the callers raise to
// their own minimum: 10 messages, and 2 top folders in the tree.
double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

// Below the current directory; main removes this whole folder before and after the run, so nothing
// worth keeping may lie in it.
fs::path DataRoot()
{
    return fs::current_path() / "bench-wizard-data";
}

// Ends in a slash, because callers append file and folder names directly.
std::string WorkDir()
{
    return (DataRoot() / "wd").string() + "/";
}

// Low byte first whatever the machine's own order: 0x01020304 is appended as 04 03 02 01.
void AppendU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Takes a short write as a failure instead of continuing it. The buffer is empty afterwards, so a
// caller that needs its size must read it before the call.
void WriteAll(int nFd, std::string& strBuffer)
{
    if (::write(nFd, strBuffer.data(), strBuffer.size()) != static_cast<ssize_t>(strBuffer.size()))
        throw std::runtime_error("write failed");
    strBuffer.clear();
}

// The mailbox as Zarvell leaves it, every tenth message marked deleted,
// written byte by byte.
void WriteMailbox(const std::string& strBase, int nCount)
{
    const int nData = ::open((strBase + std::string(fmt::DataExtension)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nIndex = ::open((strBase + std::string(fmt::IndexExtension)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (nData < 0 || nIndex < 0)
        throw std::runtime_error("cannot create " + strBase);
    std::string strData(fmt::Signature);
    std::string strIndex(fmt::Signature);
    // Zeros fill the rest of the index header, its counts included, so that the first record
    // starts exactly at IndexHeader::Size.
    strIndex.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    uint64_t nDataWritten = 0;
    std::string strFiller;
    // Has to be longer than the largest body cut from it below, 9500 + 999 = 10499 bytes.
    while (strFiller.size() < 11000)
        strFiller += "The quick brown fox jumps over the lazy dog, again and again.\r\n";
    for (int i = 0; i < nCount; ++i) {
        const std::string strFrom = "Customer " + std::to_string(i % 97) + " <customer@example.org>";
        const std::string strSubject = "Question number " + std::to_string(i);
        // The message's place in the finished file: what has been flushed plus what still waits in
        // the buffer. Taken before EncodeTo appends the block. The first message starts right
        // behind the signature, which is already in the buffer.
        const uint64_t nOffset = nDataWritten + strData.size();
        const size_t nStart = strData.size();
        const std::string strHeader =
            "From: " + strFrom + "\r\nSubject: " + strSubject + "\r\nDate: Tue, 15 Dec 2026 02:25:00 -0800\r\n";
        BlockTexts texts;
        texts.strHeader = strHeader;
        // Body lengths vary but repeat exactly from run to run: message 0 gets 9500 bytes, message
        // 1 gets 9537, message 28 gets 9536 (28 * 37 = 1036, of which 36 remain).
        texts.strBody = std::string_view(strFiller).substr(0, 9500 + static_cast<size_t>(i * 37 % 1000));
        CMessageBlock::EncodeTo(texts, &strData);
        const uint64_t nLength = strData.size() - nStart;

        strIndex += fmt::RecordMarker;
        // Messages 3, 13, 23 and so on are the deleted ones, so even the smallest mailbox of 10
        // messages has one for compacting to drop.
        strIndex.push_back(i % 10 == 3 ? static_cast<char>(fmt::IndexRecord::DeletedFlagDeleted) : '\0');
        AppendU32(strIndex, static_cast<uint32_t>(nOffset));
        AppendU32(strIndex, static_cast<uint32_t>(nLength));
        std::string strDate = "15 Dec 2026 02:26:21";
        // The date field has a fixed width; without the padding the fields behind it would shift.
        strDate.resize(fmt::IndexRecord::DateSize, '\0');
        strIndex += strDate;
        AppendU32(strIndex, 0);
        AppendU32(strIndex, 0);
        AppendU32(strIndex, fmt::IndexRecord::StatusWritten);
        strIndex += fmt::Signature;
        AppendU32(strIndex, 0);
        AppendU32(strIndex, 0);
        // Sender and subject have no fixed width or terminator; the length written ahead of each
        // tells where it ends.
        AppendU32(strIndex, static_cast<uint32_t>(strFrom.size()));
        strIndex += strFrom;
        AppendU32(strIndex, static_cast<uint32_t>(strSubject.size()));
        strIndex += strSubject;
        if (strData.size() >= (4u << 20)) {
            // Must come before WriteAll, which empties the buffer; otherwise later offsets would
            // miss the flushed bytes. The index below needs no such count, since nothing records a
            // position in it.
            nDataWritten += strData.size();
            WriteAll(nData, strData);
        }
        if (strIndex.size() >= (4u << 20))
            WriteAll(nIndex, strIndex);
    }
    WriteAll(nData, strData);
    WriteAll(nIndex, strIndex);
    ::close(nData);
    ::close(nIndex);
}

int MessageCount()
{
    return std::max(10, static_cast<int>(100000 * Scale()));
}

// The first call writes the mailbox and later ones only return its path, so all repetitions of
// both compact benchmarks start from the same bytes. It also creates the working directory with
// its Temp folder, which ResetInstallation relies on when it copies.
const std::string& PristineBase()
{
    static const std::string s_strBase = [] {
        const std::string strBase = (DataRoot() / "Pristine").string();
        WriteMailbox(strBase, MessageCount());
        fs::create_directories(WorkDir() + "Temp");
        return strBase;
    }();
    return s_strBase;
}

// Puts the working directory back to one uncompacted Inbox. Each timed run changes the files, so
// without this the next one would find the deleted messages already gone.
void ResetInstallation()
{
    const std::string strInbox = WorkDir() + "Inbox";
    // Removing comes first because copy_file throws when its target exists. The whole file set
    // goes, though only data and index are copied back, so nothing else from the last run remains.
    // A file that is not there is no error.
    for (std::string_view strExtension : fmt::FileSetExtensions) {
        fs::remove(strInbox + std::string(strExtension));
        fs::remove(WorkDir() + "Temp/Repair_Mailbox" + std::string(strExtension));
        fs::remove(WorkDir() + "Temp/Repair_Mailbox.restore");
    }
    for (std::string_view strExtension : {fmt::DataExtension, fmt::IndexExtension})
        fs::copy_file(PristineBase() + std::string(strExtension), strInbox + std::string(strExtension));
    // The copy's write-back must not fall into the timed run that follows.
    ::sync();
}

// Reports no running instance, and its sleep returns at once, so no waiting for other processes
// enters the figures. Its clock stands at 0: a loop waiting for time to pass on it would not end.
class CNoHost : public CHostProcesses {
public:
    std::vector<int> FindInstances() override { return {}; }
    bool RequestClose(int) override { return true; }
    uint64_t NowMillis() override { return 0; }
    void SleepMillis(unsigned) override {}
};

// No backup, nothing else asked.
class CNoDialogs : public CWizardDialogs {
public:
    // Goes to stderr, apart from results printed on stdout.
    void ShowFrameworkBox(const std::string& strText) override { std::fprintf(stderr, "%s\n", strText.c_str()); }
    bool AskYesNo(Question, const std::string&) override { return false; }
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    bool ChooseFiles(const std::string&, std::vector<std::string>*) override { return false; }
    bool BrowseForFolder(const std::string&, std::string*) override { return false; }
};

// The services carry the addresses of dialogs and host, not copies, so callers declare both ahead
// of the app to have them outlive it.
std::unique_ptr<CWizardApp> MakeApp(CNoDialogs& dialogs, CNoHost& host, const std::string& strWorkDir)
{
    WizardServices services;
    services.pDialogs = &dialogs;
    services.pHost = &host;
    auto pApp = std::make_unique<CWizardApp>(services);
    pApp->m_strWorkingDir = strWorkDir;
    return pApp;
}

// Guards against a run that failed or found nothing and so looks fast: the result text must begin
// with "1 MailBox", which "11 MailBox" would not. Both compact benchmarks end here, so they are
// held to the same outcome.
void CheckPrompt(benchmark::State& state, const std::string& strPrompt)
{
    if (strPrompt.rfind("1 MailBox", 0) != 0)
        state.SkipWithError(("the run did not succeed: " + strPrompt).c_str());
    state.SetLabel(
        std::to_string(MessageCount()) + " messages, " +
        std::to_string((fs::file_size(PristineBase() + ".qbx") + fs::file_size(PristineBase() + ".qoc")) >> 20) +
        " MiB");
}

void BM_PageCompact(benchmark::State& state)
{
    CNoDialogs dialogs;
    CNoHost host;
    std::string strPrompt;
    for (auto _ : state) {
        state.PauseTiming();
        ResetInstallation();
        auto pApp = MakeApp(dialogs, host, WorkDir());
        std::unique_ptr<CJxPropertySheet> pSheet = pApp->CreateWizard();
        pSheet->show();
        // Controls are found by object name, which is their identifier as a number. Next leads to
        // the processing page, and the events are handled here so that showing it stays off the
        // clock.
        pSheet->findChild<QPushButton*>(QString::number(IdSheetNext))->click();
        QApplication::processEvents();
        state.ResumeTiming();
        // Only this click is meant to be measured. The prompt is read straight after it, so the
        // click must not return before the run is over.
        pSheet->GetActivePage()->findChild<QPushButton*>(QString::number(IdProcessButton))->click();
        state.PauseTiming();
        strPrompt =
            pSheet->GetActivePage()->findChild<CHyperLink*>(QString::number(IdPromptLabel))->text().toStdString();
        // The sheet is destroyed while the clock is stopped, and before the app it was created
        // from. The prompt was copied out first, as its label goes with the sheet.
        pSheet.reset();
        state.ResumeTiming();
    }
    CheckPrompt(state, strPrompt);
}

void BM_CliCompact(benchmark::State& state)
{
    CNoHost host;
    std::string strPrompt;
    for (auto _ : state) {
        state.PauseTiming();
        ResetInstallation();
        // Two parallel lists: entry n of arrChosen tells whether mailbox n of arrBases is marked.
        // Discovery stays untimed, so the floor is the run and its result line.
        std::vector<std::string> arrBases;
        std::vector<bool> arrChosen;
        for (const MailboxTreeNode& mailbox : CMailboxDiscovery::ProcessedMailboxes(
                 CMailboxDiscovery(BenchServices().pEnv).Discover(WorkDir(), OptionCompact))) {
            arrBases.push_back(mailbox.strPath);
            arrChosen.push_back(mailbox.bMarked);
        }
        CliAnswers answers;
        // The same answer CNoDialogs gives on the page, so neither side spends time on a backup.
        answers.m_nBackup = BackupAnswer::No;
        CCliRunObserver observer(arrChosen, answers, false, false);
        CAppContext app;
        app.m_strWorkingDir = WorkDir();
        Services services = BenchServices();
        services.pHost = &host;
        CRunScope scope(WorkDir(), services);
        CMaintenanceRuns runs(scope, app.GetUserFoldersDirectory(), services);
        state.ResumeTiming();
        const RunReport& report = runs.Run(MaintenanceOperation::Compact, arrBases, observer);
        strPrompt = ResultLine(MaintenanceOperation::Compact, report);
    }
    CheckPrompt(state, strPrompt);
}

// 10,000 folders (100 below the working directory, each holding 99) and
// 20,000 mailboxes, two in each folder.
const std::string& TreeRoot()
{
    static const std::string s_strRoot = [] {
        const std::string strRoot = (DataRoot() / "tree").string() + "/";
        // Folders grow with the square of nTop, hence the root: a scale of 0.25 gives 50 top
        // folders with 49 below each, 2,500 folders and 5,000 mailboxes.
        const int nTop = std::max(2, static_cast<int>(100 * std::sqrt(Scale())));
        for (int t = 0; t < nTop; ++t) {
            const std::string strTop = strRoot + "Folder" + std::to_string(t) + "/";
            // Step -1 stands for the top folder itself, which gets its two mailboxes like the
            // folders below it.
            for (int s = -1; s < nTop - 1; ++s) {
                const std::string strFolder = s < 0 ? strTop : strTop + "Sub" + std::to_string(s) + "/";
                fs::create_directories(strFolder);
                for (const char* pszName : {"Inbox", "Sent"}) {
                    std::FILE* pData = std::fopen((strFolder + pszName + ".qbx").c_str(), "w");
                    std::fputs(std::string(fmt::Signature).c_str(), pData);
                    std::fclose(pData);
                    std::fclose(std::fopen((strFolder + pszName + ".qoc").c_str(), "w"));
                }
            }
        }
        return strRoot;
    }();
    return s_strRoot;
}

void BM_PageTreeFill(benchmark::State& state)
{
    CNoDialogs dialogs;
    CNoHost host;
    // TreeRoot creates its files on first use, here still ahead of the timed loop.
    auto pApp = MakeApp(dialogs, host, TreeRoot());
    CProcessPage page(*pApp);
    page.resize(600, 400);
    page.show();
    auto* pTree = page.findChild<CCheckTreeCtrl*>(QString::number(IdMailboxTree));
    for (auto _ : state) {
        page.FillMailboxTree();
        // What the user waits for: the filled tree laid out and painted.
        QApplication::processEvents();
        // Paints at once, where update() would only queue a paint for a later event loop pass and
        // leave it out of the timing.
        pTree->viewport()->repaint();
    }
    state.SetLabel(std::to_string(page.GetItemPaths().size()) + " mailboxes");
}

void BM_DiscoveryAlone(benchmark::State& state)
{
    for (auto _ : state) {
        CMemoryTreeModel tree;
        CMailboxDiscovery discovery(BenchServices().pEnv);
        const MailboxTables tables = discovery.FillMailboxTree(tree, TreeRoot(), OptionCompact);
        benchmark::DoNotOptimize(tables.mapItemPath.size());
    }
}

} // namespace

// Each benchmark shares its name with its floor, up to "/floor", and that name is also the key of
// its goal in main; rename them together. One iteration per repetition makes each figure a single
// run.
BENCHMARK(BM_PageCompact)->Name("PageCompact")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CliCompact)->Name("PageCompact/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PageTreeFill)->Name("TreeFill")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DiscoveryAlone)->Name("TreeFill/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which picks the platform then. A value
    // already in the environment is kept, so the pages can be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Clears what an interrupted run left behind, since the removal at the end is reached only
    // when RunAll returns.
    fs::remove_all(DataRoot());
    fs::create_directories(DataRoot());
    const int nResult = CRatioReporter::RunAll(argc, argv, {{"PageCompact", 1.1}, {"TreeFill", 2.0}});
    fs::remove_all(DataRoot());
    return nResult;
}
