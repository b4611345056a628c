// The migration page: what Browse asks for, how the chosen files are
// collected, the older installation's folder asked for once, the
// completion texts, and the wizard locked while a migration runs.
#include "WizardTestSupport.h"

#include "converter/MailboxConverter.h"
#include "migration/ConverterBinding.h"
#include "migration/MigrationRunner.h"
#include "migration/TemplateMigrator.h"
#include "store/MailboxFormat.h"
#include "ui/HyperLink.h"
#include "ui/MigrateTemplatePage.h"
#include "ui/ProgressCtrl.h"

#include <QApplication>
#include <QListWidget>

#include <filesystem>

using namespace WizardTest;

namespace {

// An older Zarvell's mailbox data file: the signature, then one block per
// message.
std::string OldMailbox(const std::vector<std::string>& arrSubjects)
{
    // The signature stands once at the front, then each subject adds a line break, the record
    // marker, a header and a body. For {"One", "Two"} the result holds two blocks, the second with
    // the subject "Two" and the body "Body of Two". An empty list leaves just the signature.
    std::string strData(MailboxFormat::Signature);
    for (const std::string& strSubject : arrSubjects)
        strData += "\r\n" + std::string(MailboxFormat::RecordMarker) +
                   "<qv-header>From: a@example.org\r\nSubject: " + strSubject + "\r\n<\\qv-header><qv-body>Body of " +
                   strSubject + "<\\qv-body>";
    return strData;
}

// These strings are the entries the tests expect in m_dialogs.m_arrShown: a prefix for the kind of
// dialog, then the text it was given. The tests compare the whole list, so an extra dialog or a
// changed order fails as surely as a wrong text.
const std::string FolderPrompt = "framework: " + std::string(OldInstallPathText);
const std::string FolderBrowser = "browse: " + std::string(OldInstallFolderTitle);
const std::string TemplateFiles = "files: " + std::string(TemplateFileFilter);
const std::string MailboxFiles = "files: " + std::string(MailboxFileFilter);

} // namespace

class MigratePageTest : public CWizardTest {
protected:
    // Brings the wizard to the migration page from wherever it stands, so a test can call it
    // repeatedly with different options. The ASSERT leaves just this helper when it fails; the
    // calling test goes on.
    void ShowMigratePage(int nOption)
    {
        // Options are selected on page 106, so from the migration page one step back is needed
        // first.
        if (ActiveTemplate() != 106)
            Click(IdSheetBack);
        SelectOption(nOption);
        Click(IdSheetNext);
        ASSERT_EQ(ActiveTemplate(), 108);
    }
    // The cast is unchecked. It holds while page 108 is the active one, so call this after
    // ShowMigratePage.
    CMigrateTemplatePage& Page() const { return *static_cast<CMigrateTemplatePage*>(m_pSheet->GetActivePage()); }
    std::string Label() const { return Control<CHyperLink>(IdMigrateLabel)->text().toStdString(); }
    std::vector<std::string> ListNames() const
    {
        // Rows are read from the top down, so comparing the result also checks their order.
        std::vector<std::string> arrNames;
        auto* pList = Control<QListWidget>(IdChosenFileList);
        for (int i = 0; i < pList->count(); ++i)
            arrNames.push_back(pList->item(i)->text().toStdString());
        return arrNames;
    }
    void InstallConverter()
    {
        // copy_file without options throws if the target exists, so call this at most once per
        // test.
        std::filesystem::copy_file(PELLOQUIN_CONVERTER_LIBRARY, m_inst.ProgramDir() + ConverterLibraryName);
    }
    // An older installation with one template and its settings file.
    std::string MakeOldInstallation()
    {
        // The Prd_Name and Prd_Settings lines tie the template to its settings file: the name of
        // the .qpi file written next is the Prd_Settings value followed by the Prd_Name value
        // without ".PRD". Change one and the other must follow.
        m_inst.m_dir.WriteFile("old/Reply.qtf", "Prd_Name = OUTLOOK2000.PRD\r\nPrd_Settings = Default\r\nHello\r\n");
        m_inst.m_dir.WriteFile("old/DefaultOUTLOOK2000.qpi", "[Settings]\r\n");
        // The PRODUCTNAME value becomes the middle part of the registry key that
        // TemplatesAreRewrittenCopiedAndRegistered looks up.
        m_inst.m_dir.WriteFile("program/Pelloquin.ini", "[SECTION]\nPRODUCTNAME=Velmora\n");
        return m_inst.m_dir.Path("old");
    }
};

TEST_F(MigratePageTest, ActivationShowsTheOptionsInstructionInBold)
{
    // Both options share page 108, so the instruction text is what tells them apart. The second
    // pass starts on that page and reaches it again by way of the welcome page.
    const std::pair<int, const char*> arrCases[] = {
        {OptionMigrateMailbox, "Click Browse button for selecting previous Zarvell version Mailboxes"},
        {OptionMigrateTemplate, "Click Browse button for selecting previous Zarvell version Templates"},
    };
    for (const auto& [nOption, pszText] : arrCases) {
        ShowMigratePage(nOption);
        EXPECT_EQ(Label(), pszText);
        EXPECT_TRUE(Control<CHyperLink>(IdMigrateLabel)->IsFontBold());
        EXPECT_TRUE(ListNames().empty());
        EXPECT_EQ(Control<CProgressCtrl>(IdMigrateProgress)->GetPos(), 0);
        // Read "Browse"; Alt+R presses it, Alt+B being Back.
        EXPECT_EQ(Button(IdBrowseButton)->text().toStdString(), "B&rowse");
        EXPECT_EQ(Button(IdMigrateAbortButton)->text().toStdString(), "&Abort");
        EXPECT_TRUE(Button(IdBrowseButton)->isEnabled());
        // One place per wizard button, with a dash where the button cannot be used: here Next,
        // since no page follows this one.
        EXPECT_EQ(WizardButtons(), "B-FC");
    }
}

TEST_F(MigratePageTest, ChosenFilesAreListedByNameAndKeptByFullPath)
{
    // arrParts is the file dialog's answer in one of two shapes. A single part is a complete path.
    // With more parts the first is the folder and the rest are bare names, so "/old" with
    // "Inbox.qbx" and "Sent.qbx" gives "/old/Inbox.qbx" and "/old/Sent.qbx".
    const struct {
        std::vector<std::string> arrParts;
        std::vector<std::string> arrNames;
        std::vector<std::string> arrFiles;
    } arrCases[] = {
        {{"/old/Inbox.qbx"}, {"Inbox.qbx"}, {"/old/Inbox.qbx"}},
        {{"/old", "Inbox.qbx", "Sent.qbx"}, {"Inbox.qbx", "Sent.qbx"}, {"/old/Inbox.qbx", "/old/Sent.qbx"}},
    };
    ShowMigratePage(OptionMigrateMailbox);
    for (const auto& testCase : arrCases) {
        // The second pass browses again, and the whole lists are compared, so a new choice has to
        // replace the earlier one: Inbox.qbx may not appear twice. No converter is installed here;
        // the test looks at the collected names and paths, not at a migration's outcome.
        m_dialogs.m_arrFileChoices = {testCase.arrParts};
        Click(IdBrowseButton);
        EXPECT_EQ(ListNames(), testCase.arrNames);
        EXPECT_EQ(Page().GetRunner().GetFiles(), testCase.arrFiles);
    }
}

TEST_F(MigratePageTest, OldMailboxesBecomeMailboxesOfTheInstallation)
{
    // The library has to be in place before Browse is clicked, because choosing files starts the
    // migration at once, with no further button.
    InstallConverter();
    m_inst.m_dir.WriteFile("old/Inbox.qbx", OldMailbox({"One", "Two"}));
    ShowMigratePage(OptionMigrateMailbox);
    m_dialogs.m_arrFileChoices = {{m_inst.m_dir.Path("old/Inbox.qbx")}};
    Click(IdBrowseButton);

    // A single entry: mailboxes are migrated without asking for the older installation's folder,
    // unlike templates.
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{MailboxFiles});
    // The completion text can be read straight after the click, because the click returns once the
    // run is over.
    EXPECT_EQ(Label(), "Mailbox Migration completed successfully");
    // The new mailbox takes its name from the chosen file, old/Inbox.qbx becoming Inbox below
    // MigratedFolder. Reading its subjects back shows that both messages arrived in their old
    // order.
    EXPECT_EQ(m_inst.Subjects(std::string(MigratedFolder) + "Inbox"), (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(Button(IdBrowseButton)->isEnabled());
    EXPECT_EQ(WizardButtons(), "B-FC");
}

TEST_F(MigratePageTest, AbortDuringAMailboxMigrationKeepsTheLastProgressText)
{
    InstallConverter();
    m_inst.m_dir.WriteFile("old/Inbox.qbx", OldMailbox({"One", "Two", "Three"}));
    ShowMigratePage(OptionMigrateMailbox);
    m_dialogs.m_arrFileChoices = {{m_inst.m_dir.Path("old/Inbox.qbx")}};
    // Both variables start with values the checks below reject, so the test also fails if the
    // callback is not run at all.
    std::string strButtonsDuringRun;
    bool bBrowseEnabled = true;
    // Abort is pressed while the converter reports its progress.
    DuringRun([&] { return Label().rfind("Migrating", 0) == 0; },
              [&] {
                  strButtonsDuringRun = WizardButtons();
                  bBrowseEnabled = Button(IdBrowseButton)->isEnabled();
                  Click(IdMigrateAbortButton);
              });
    // DuringRun has merely set up the condition and the action; this click starts the run in which
    // they take effect.
    Click(IdBrowseButton);

    EXPECT_EQ(strButtonsDuringRun, "----");
    EXPECT_FALSE(bBrowseEnabled);
    // The report during which Abort was pressed is the last one shown.
    EXPECT_EQ(Label(), "Migrating 2  of 3 mails ");
    // Two of the three messages had been reported when Abort was pressed, yet no partly filled
    // mailbox may stay behind.
    EXPECT_FALSE(std::filesystem::exists(m_inst.Base(std::string(MigratedFolder) + "Inbox.qbx")));
    EXPECT_TRUE(Button(IdBrowseButton)->isEnabled());
    EXPECT_EQ(WizardButtons(), "B-FC");
}

TEST_F(MigratePageTest, ACancelledFileDialogRunsNothing)
{
    // No answer is put into m_arrFileChoices, which makes the file dialog end as if cancelled.
    ShowMigratePage(OptionMigrateMailbox);
    Click(IdBrowseButton);
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{MailboxFiles});
    EXPECT_TRUE(ListNames().empty());
    EXPECT_TRUE(Page().GetRunner().GetFiles().empty());
    EXPECT_EQ(Label(), "Click Browse button for selecting previous Zarvell version Mailboxes");
    EXPECT_TRUE(Button(IdBrowseButton)->isEnabled());
    EXPECT_EQ(WizardButtons(), "B-FC");
}

TEST_F(MigratePageTest, TheOlderInstallationIsAskedForUntilOneIsChosenThenKept)
{
    const std::string strOld = MakeOldInstallation();
    ShowMigratePage(OptionMigrateTemplate);

    // Cancelled: no file dialog, everything usable again.
    Click(IdBrowseButton);
    // The missing TemplateFiles entry is the point: without a folder the run ends before the file
    // dialog.
    EXPECT_EQ(m_dialogs.m_arrShown, (std::vector<std::string>{FolderPrompt, FolderBrowser}));
    EXPECT_EQ(WizardButtons(), "B-FC");
    EXPECT_TRUE(Button(IdBrowseButton)->isEnabled());

    // Asked again, chosen, then the files.
    m_dialogs.m_arrShown.clear();
    // With a folder to answer with, the same two dialogs appear again, now followed by the file
    // dialog.
    m_dialogs.m_arrFolderChoices = {strOld};
    m_dialogs.m_arrFileChoices = {{strOld + "/Reply.qtf"}};
    Click(IdBrowseButton);
    EXPECT_EQ(m_dialogs.m_arrShown, (std::vector<std::string>{FolderPrompt, FolderBrowser, TemplateFiles}));
    EXPECT_EQ(Label(), "Template Migration completed successfully");

    // Kept, even after leaving the page and coming back.
    Click(IdSheetBack);
    // The option is still selected on the welcome page, so Next leads back to the template
    // migration. The page has to show its instruction and an empty list again, while the folder
    // chosen earlier survives.
    Click(IdSheetNext);
    EXPECT_EQ(Label(), "Click Browse button for selecting previous Zarvell version Templates");
    EXPECT_TRUE(ListNames().empty());
    // Clearing the record first means the next comparison covers this one click: a single file
    // dialog and no question about the folder.
    m_dialogs.m_arrShown.clear();
    Click(IdBrowseButton);
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{TemplateFiles});
}

TEST_F(MigratePageTest, TemplatesAreRewrittenCopiedAndRegistered)
{
    const std::string strOld = MakeOldInstallation();
    ShowMigratePage(OptionMigrateTemplate);
    m_dialogs.m_arrFolderChoices = {strOld};
    m_dialogs.m_arrFileChoices = {{strOld + "/Reply.qtf"}};
    Click(IdBrowseButton);

    EXPECT_EQ(Label(), "Template Migration completed successfully");
    EXPECT_EQ(ListNames(), std::vector<std::string>{"Reply.qtf"});
    // The first line alone changes, its product name losing the "2000". The rest, line ends
    // included, must come through byte for byte.
    EXPECT_EQ(m_inst.m_dir.ReadFile("work/Reply.qtf"), "Prd_Name = OUTLOOK.PRD\r\nPrd_Settings = Default\r\nHello\r\n");
    // The settings file is copied along although the user chose just the template, and it keeps
    // its old name.
    EXPECT_TRUE(std::filesystem::exists(m_inst.WorkDir() + "DefaultOUTLOOK2000.qpi"));
    std::string strData;
    // The value's name is the full path of the copied template in the working directory, not of
    // the old one, and its data is the text "1".
    EXPECT_TRUE(m_pRegistry->GetStringValue(std::string(TemplateKeyPrefix) + "Velmora" + TemplateKeySuffix,
                                            m_inst.WorkDir() + "Reply.qtf", &strData));
    EXPECT_EQ(strData, "1");
}

TEST_F(MigratePageTest, DecliningToCloseZarvellLeavesTheInstruction)
{
    InstallConverter();
    m_inst.m_dir.WriteFile("old/Inbox.qbx", OldMailbox({"One"}));
    // The wizard has to be started again after m_pHost is set, so that it runs with this host
    // instead of the one the fixture began with.
    CRunningHost runningHost;
    m_pHost = &runningHost;
    StartWizard();
    ShowMigratePage(OptionMigrateMailbox);
    m_dialogs.m_bCloseHost = false;
    m_dialogs.m_arrFileChoices = {{m_inst.m_dir.Path("old/Inbox.qbx")}};
    Click(IdBrowseButton);

    // The question follows the file dialog, so files are already chosen when the user declines,
    // and still nothing may be converted.
    EXPECT_EQ(m_dialogs.m_arrShown,
              (std::vector<std::string>{MailboxFiles, "question: " + std::string(MigrationHostQuestion)}));
    EXPECT_EQ(Label(), "Click Browse button for selecting previous Zarvell version Mailboxes");
    EXPECT_FALSE(std::filesystem::exists(m_inst.Base(std::string(MigratedFolder) + "Inbox.qbx")));
    EXPECT_EQ(WizardButtons(), "B-FC");
    // runningHost is a local and is destroyed before the fixture's members. The sheet and the
    // application are therefore released here, while the host they were started with still exists.
    m_pSheet.reset();
    m_pApp.reset();
}
