/*
 * Lets tests run the wizard with scripted answers, on an installation built in a folder of the
 * test's own. The dialogs record what they were asked and answer from values the test sets
 * beforehand. The installation writes mailboxes through the real store and reads them back to show
 * what a run left behind. The fixture joins both to an application and its sheet, then offers
 * clicks, selections and actions timed to happen in the middle of a run. Services are handed over
 * as plain pointers, so the fixture creates them before the wizard and takes the sheet down before
 * the application.
 */
#include "WizardTestSupport.h"
#include "TestServices.h"

#include "maintenance/FileSetRoutines.h"
#include "platform/PosixDesktopServices.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "ui/StartPage.h"

#include <QApplication>
#include <QListWidget>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace WizardTest {

void CScriptedDialogs::ShowFrameworkBox(const std::string& strText)
{
    m_arrShown.push_back("framework: " + strText);
}

// The hook runs before the answer is read, so it can still change the answer or look at the wizard
// while the question is open. A question other than TakeBackup is answered with m_bCloseHost.
bool CScriptedDialogs::AskYesNo(Question question, const std::string& strText)
{
    m_arrShown.push_back("question: " + strText);
    if (m_pfnOnQuestion)
        m_pfnOnQuestion(strText);
    return question == Question::TakeBackup ? m_bTakeBackup : m_bCloseHost;
}

void CScriptedDialogs::ShowSystemBox(const std::string& strText)
{
    m_arrShown.push_back("system: " + strText);
}

// An empty m_strBackupFolder plays a cancelled dialog and leaves *pstrFolder untouched. The answer
// is not used up: each call gets the same folder.
bool CScriptedDialogs::ChooseFolder(const std::string& strTitle, const std::string&, std::string* pstrFolder)
{
    m_arrShown.push_back("folder: " + strTitle);
    if (m_strBackupFolder.empty())
        return false;
    *pstrFolder = m_strBackupFolder;
    return true;
}

// Each call uses up the first entry; once none are left, the dialog counts as cancelled and
// *pParts keeps its value.
bool CScriptedDialogs::ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts)
{
    m_arrShown.push_back("files: " + strFilter);
    if (m_arrFileChoices.empty())
        return false;
    *pParts = m_arrFileChoices.front();
    m_arrFileChoices.erase(m_arrFileChoices.begin());
    return true;
}

bool CScriptedDialogs::BrowseForFolder(const std::string& strTitle, std::string* pstrFolder)
{
    m_arrShown.push_back("browse: " + strTitle);
    if (m_arrFolderChoices.empty())
        return false;
    const std::string strFolder = m_arrFolderChoices.front();
    m_arrFolderChoices.erase(m_arrFolderChoices.begin());
    // An empty entry is a cancel that takes its turn: with {"", "/a"} the first call is cancelled
    // and the second returns "/a".
    if (strFolder.empty())
        return false;
    *pstrFolder = strFolder;
    return true;
}

CInstallation::CInstallation() : m_strWorkDir(m_dir.Path("work/")), m_strProgramDir(m_dir.Path("program/"))
{
    m_dir.MakeDir("work/Temp");
    m_dir.MakeDir("work/UserFolders");
    m_dir.MakeDir("program");
}

// A failed ASSERT leaves only this function, so the calling test goes on with whatever was built
// so far.
void CInstallation::AddMailbox(const std::string& strRelative, const std::vector<SampleMessage>& arrMessages)
{
    const std::string strBase = Base(strRelative);
    fs::create_directories(fs::path(strBase).parent_path());
    {
        // The mailbox lives in a block of its own, so it is closed before its index file is read
        // and rewritten as plain bytes below.
        CMailbox mailbox(strBase, TestServices());
        ASSERT_TRUE(mailbox.IsOpen()) << strBase;
        for (const SampleMessage& message : arrMessages) {
            const std::string strHeader = "From: Customer <customer@example.org>\r\nSubject: " + message.strSubject +
                                          "\r\nDate: Tue, 15 Dec 2026 09:26:21 -0800\r\n";
            ASSERT_GE(mailbox.AddMessage(strHeader, "Hello,\r\nthis is " + message.strSubject + ".\r\n", {}, 0), 0);
        }
        ASSERT_TRUE(mailbox.Flush());
    }
    // Zarvell marks a deleted message in its index record only.
    const std::string strIndexPath = strBase + std::string(MailboxFormat::IndexExtension);
    std::string strIndex = ReadWholeFile(strIndexPath);
    size_t nFrom = MailboxFormat::IndexHeader::Size;
    for (const SampleMessage& message : arrMessages) {
        // Records are found in the order the messages were added. The search starts behind the
        // header and then behind each marker found, so every pass reaches the next record. Only
        // the flag byte is overwritten, which leaves all offsets in the file as they were.
        const size_t nAt = strIndex.find(MailboxFormat::RecordMarker, nFrom);
        ASSERT_NE(nAt, std::string::npos);
        if (message.bDeleted)
            strIndex[nAt + MailboxFormat::IndexRecord::DeletedFlagOffset] =
                static_cast<char>(MailboxFormat::IndexRecord::DeletedFlagDeleted);
        nFrom = nAt + MailboxFormat::MarkerSize;
    }
    WriteWholeFile(strIndexPath, strIndex);
    // Opening once settles the index header's counters to the marks.
    CMailbox settle(strBase, TestServices());
}

void CInstallation::AddMailbox(const std::string& strRelative, int nMessages)
{
    std::vector<SampleMessage> arrMessages;
    for (int i = 1; i <= nMessages; ++i)
        arrMessages.push_back({"Message " + std::to_string(i), false});
    AddMailbox(strRelative, arrMessages);
}

void CInstallation::AddSizedMailbox(const std::string& strRelative, uint64_t nDataSize)
{
    const std::string strBase = Base(strRelative);
    fs::create_directories(fs::path(strBase).parent_path());
    WriteWholeFile(strBase + std::string(MailboxFormat::IndexExtension), std::string());
    WriteWholeFile(strBase + std::string(MailboxFormat::DataExtension), std::string());
    // Growing the file by resizing makes a large mailbox without writing its bytes; the added part
    // reads as zeros.
    fs::resize_file(strBase + std::string(MailboxFormat::DataExtension), nDataSize);
}

std::vector<std::string> CInstallation::Subjects(const std::string& strRelative) const
{
    std::vector<std::string> arrSubjects;
    CMailbox mailbox(Base(strRelative), TestServices(), MailboxAccess::Inspect);
    for (int n = 0; n < mailbox.GetMessageCount(); ++n) {
        const std::string strHeader = mailbox.GetHeader(n);
        const std::string strTag = "Subject: ";
        const size_t nAt = strHeader.find(strTag);
        const size_t nEnd = nAt == std::string::npos ? nAt : strHeader.find("\r\n", nAt);
        // For "Subject: First" the tag is 9 characters long, so the text starts at nAt + 9 and is
        // nEnd - nAt - 9 = 5 long. Without a line end nEnd is npos, and substr stops at the end of
        // the header. A message without the tag still adds an empty entry, so positions match
        // message numbers.
        arrSubjects.push_back(nAt == std::string::npos
                                  ? std::string()
                                  : strHeader.substr(nAt + strTag.size(), nEnd - nAt - strTag.size()));
    }
    return arrSubjects;
}

void CInstallation::WriteWorkFile(const std::string& strRelative, const std::string& strBytes) const
{
    m_dir.WriteFile("work/" + strRelative, strBytes);
}

void CInstallation::AddLoggingProgram(const std::string& strPath, const std::string& strLogName) const
{
    // Each start of the script appends one line, its own file name followed by its arguments:
    // "opener" started with "a b" logs "opener a b".
    WriteWholeFile(strPath, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + m_dir.Path(strLogName) + "'\n");
    fs::permissions(strPath, fs::perms::owner_all);
}

// The log is written by other processes, so it is read anew every 20 ms until nAtLeast lines are
// there. After 10 seconds it returns what it has, so callers must check the count themselves.
std::vector<std::string> CInstallation::LoggedLines(const std::string& strLogName, size_t nAtLeast) const
{
    std::vector<std::string> arrLines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        arrLines.clear();
        std::istringstream in(m_dir.ReadFile(strLogName));
        for (std::string strLine; std::getline(in, strLine);)
            arrLines.push_back(strLine);
        if (arrLines.size() >= nAtLeast || std::chrono::steady_clock::now() > deadline)
            return arrLines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CWizardTest::SetUp()
{
    m_pRegistry = std::make_unique<CRegistryFile>(m_inst.m_dir.Path("registry.reg"), CEnv::Default());
    const std::string strOpener = m_inst.m_dir.Path("opener");
    m_inst.AddLoggingProgram(strOpener, OpenerLog);
    m_pDesktop = std::make_unique<CPosixDesktopServices>(strOpener);
    StartWizard();
}

// Can be called again within a test to start afresh with the same registry and desktop. m_pHost is
// read here, so it has to be set before the call.
void CWizardTest::StartWizard(CEnv* pEnv)
{
    WizardServices services;
    services.strModuleFolder = m_inst.ProgramDir();
    services.pDialogs = &m_dialogs;
    services.pDesktop = m_pDesktop.get();
    services.pHost = m_pHost;
    services.pRegistry = m_pRegistry.get();
    services.pEnv = pEnv;
    // The sheet was created by the application, so the old one goes before the assignment below
    // destroys the old application.
    m_pSheet.reset();
    m_pApp = std::make_unique<CWizardApp>(services);
    m_pApp->m_strWorkingDir = m_inst.WorkDir();
    m_pSheet = m_pApp->CreateWizard();
    m_pSheet->show();
}

void CWizardTest::TearDown()
{
    *m_pTestEnded = true;
    // Watches left over from DuringRun may still be queued. With the ended flag already set, they
    // are delivered here and return without touching the test's variables or posting themselves
    // again.
    QCoreApplication::sendPostedEvents();
    if (m_pSheet)
        m_pSheet->hide();
    QStringList arrOpen;
    for (QWidget* pWindow : QApplication::topLevelWidgets()) {
        if (pWindow->isVisible())
            arrOpen.push_back(pWindow->metaObject()->className() + QStringLiteral(" ") + pWindow->windowTitle());
    }
    // The test's own sheet is hidden by now, so a window still visible is one the wizard opened
    // and never closed.
    EXPECT_TRUE(arrOpen.isEmpty()) << "left open: " << arrOpen.join(QStringLiteral(", ")).toStdString();
    m_pSheet.reset();
    m_pApp.reset();
    // Objects given to deleteLater wait for an event loop, and none runs between tests, so their
    // deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CWizardTest::Click(int nId) const
{
    QPushButton* pButton = Button(nId);
    ASSERT_NE(pButton, nullptr) << "no button " << nId;
    // Qt ignores click on a disabled button, so a test that depends on the click should check its
    // effect.
    pButton->click();
}

void CWizardTest::SelectOption(int nOption) const
{
    auto* pList = Control<QListWidget>(IdOptionList);
    ASSERT_NE(pList, nullptr);
    for (int i = 0; i < pList->count(); ++i) {
        if (pList->item(i)->data(Qt::UserRole).toInt() == nOption) {
            pList->setCurrentRow(i);
            return;
        }
    }
    FAIL() << "no row for option " << nOption;
}

// Runs fnAction once, at the first pump where fnWhen is true. Call it before starting the run,
// since the run holds control until it ends and only its pumps deliver the watch.
void CWizardTest::DuringRun(std::function<bool()> fnWhen, std::function<void()> fnAction)
{
    // Each pump handles what was posted before it, so the watch posts itself
    // anew for the next pump until its moment has come.
    auto pWatch = std::make_shared<std::function<void()>>();
    *pWatch = [pEnded = m_pTestEnded, fnWhen, fnAction, pNext = std::weak_ptr(pWatch)] {
        if (*pEnded)
            return;
        if (fnWhen()) {
            fnAction();
            return;
        }
        // The function keeps only a weak pointer to itself, as a strong one would form a cycle and
        // never be freed. The queued call holds the strong one until it has run.
        if (auto pSelf = pNext.lock())
            QMetaObject::invokeMethod(
                qApp, [pSelf] { (*pSelf)(); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        qApp, [pWatch] { (*pWatch)(); }, Qt::QueuedConnection);
}

int CWizardTest::ActiveTemplate() const
{
    return m_pSheet->GetActivePage() ? m_pSheet->GetActivePage()->GetTemplateId() : -1;
}

// One character per button in the order Back, Next, Finish, Cancel, with a dash for a disabled
// one: "-N-C" means only Next and Cancel can be pressed.
std::string CWizardTest::WizardButtons() const
{
    std::string strState;
    for (auto [nId, cLetter] : {std::pair{IdSheetBack, 'B'}, std::pair{IdSheetNext, 'N'}, std::pair{IdSheetFinish, 'F'},
                                std::pair{IdSheetCancel, 'C'}})
        strState += Button(nId)->isEnabled() ? cLetter : '-';
    return strState;
}

} // namespace WizardTest
