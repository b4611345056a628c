// The migration page's own logic: the chosen files, the instruction and
// completion texts, the once-asked older installation folder, and the Abort
// flag's life.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "migration/MigrationRunner.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs CMigrationRunner inside the test process. The view plays the user, giving prepared answers
// and recording what it is shown, so a test sets the answers, calls the runner and compares the
// records.
class MigrationPageTest : public ::testing::Test {
protected:
    MigrationPageTest()
    {
        m_dir.MakeDir("bin");
        m_dir.MakeDir("work");
        MigrationSetup setup;
        // No converter beside this program.
        setup.strModuleFolder = m_dir.Path("bin") + "/";
        setup.services = TestServices();
        // Has to follow the assignment of services, which would otherwise overwrite the pointer.
        setup.services.pHost = &m_host;
        m_pRunner = std::make_unique<CMigrationRunner>(
            m_view, [this] { return m_dir.Path("work") + "/"; }, setup);
    }

    CTempDir m_dir;
    CRecordingView m_view;
    // Starts as not running, so no question about a running host comes up unless a test sets
    // m_bRunning.
    CFakeHost m_host{false};
    // Declared last and so destroyed first: the runner works with the view, the host and, through
    // the callback, m_dir.
    std::unique_ptr<CMigrationRunner> m_pRunner;
};

TEST_F(MigrationPageTest, OneChosenFileIsAFullPath)
{
    // A first part followed by an empty one is a complete path, and the list shows its last
    // component alone.
    m_pRunner->CollectChosenFiles({"/old/Inbox.qbx", ""});

    EXPECT_EQ(m_pRunner->GetListNames(), std::vector<std::string>{"Inbox.qbx"});
    EXPECT_EQ(m_pRunner->GetFiles(), std::vector<std::string>{"/old/Inbox.qbx"});
    EXPECT_EQ(m_view.m_arrListNames, std::vector<std::string>{"Inbox.qbx"});
}

TEST_F(MigrationPageTest, SeveralChosenFilesAreAFolderAndNames)
{
    for (const char* pszFolder : {"/old", "/old/"}) {
        SCOPED_TRACE(pszFolder);
        m_pRunner->ClearChosenFiles();
        // The empty part ends the list, so Ignored.qbx is dropped. The folder joins to the same
        // paths with or without its closing slash: "/old" and "/old/" both give /old/Inbox.qbx.
        m_pRunner->CollectChosenFiles({pszFolder, "Inbox.qbx", "Sent.qbx", "", "Ignored.qbx"});

        EXPECT_EQ(m_pRunner->GetListNames(), (std::vector<std::string>{"Inbox.qbx", "Sent.qbx"}));
        EXPECT_EQ(m_pRunner->GetFiles(), (std::vector<std::string>{"/old/Inbox.qbx", "/old/Sent.qbx"}));
        EXPECT_EQ(m_view.m_arrListNames, m_pRunner->GetListNames());
    }
}

TEST_F(MigrationPageTest, ActivationShowsTheInstructionAndClearsAbortListAndBar)
{
    m_pRunner->CollectChosenFiles({"/old/Inbox.qbx"});
    // Sets the flag by hand, so that the check below proves that activation clears it.
    m_view.RequestAbort();

    m_pRunner->OnSetActive(OptionMigrateMailbox);

    EXPECT_EQ(m_view.LastLabel(), "Click Browse button for selecting previous Zarvell version Mailboxes");
    EXPECT_FALSE(m_view.IsAbortRequested());
    EXPECT_TRUE(m_view.m_arrListNames.empty());
    // The view keeps labels and list names in records of their own, so this one shows just the
    // emptied bar and the unlocking.
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"bar 0/0", "unlock"}));
    // The work list stays until the next Browse.
    EXPECT_EQ(m_pRunner->GetFiles().size(), 1u);

    m_pRunner->OnSetActive(OptionMigrateTemplate);
    EXPECT_EQ(m_view.LastLabel(), "Click Browse button for selecting previous Zarvell version Templates");
}

TEST_F(MigrationPageTest, CancelledFileDialogRunsNothing)
{
    m_pRunner->CollectChosenFiles({"/old/Earlier.qbx"});
    m_pRunner->OnSetActive(OptionMigrateMailbox);
    // Activation emptied the shown list, so the file is collected again. Browse then starts with
    // both a shown name and a work list, and the checks below can tell what cancelling does to
    // each.
    m_pRunner->CollectChosenFiles({"/old/Earlier.qbx"});
    m_view.m_arrEvents.clear();
    m_view.m_bChooseFiles = false;

    m_pRunner->OnBrowse(OptionMigrateMailbox);

    // The controls are locked before the dialog opens and are unlocked even though nothing was
    // chosen.
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"lock", "files MailBox (*.qbx)|*.qbx||", "unlock"}));
    // Cancelling empties the work list, while the shown names and the label stay as they were.
    EXPECT_TRUE(m_pRunner->GetFiles().empty());
    EXPECT_EQ(m_view.m_arrListNames, std::vector<std::string>{"Earlier.qbx"});
    EXPECT_EQ(m_view.LastLabel(), "Click Browse button for selecting previous Zarvell version Mailboxes");
}

TEST_F(MigrationPageTest, BrowseForMailboxesRunsAndShowsTheCompletionText)
{
    // A converter that converts whatever it is given.
    std::filesystem::copy_file(std::string(RECORDER_FOLDER) + "libboxshift.so", m_dir.Path("bin/libboxshift.so"));
    m_view.m_arrChosenParts = {"/old", "Inbox.qbx", "Sent.qbx"};

    m_pRunner->OnBrowse(OptionMigrateMailbox);

    EXPECT_EQ(m_view.m_arrListNames, (std::vector<std::string>{"Inbox.qbx", "Sent.qbx"}));
    // Only the last label counts here; those set while the files were converted are left open.
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration completed successfully");
    EXPECT_EQ(m_view.m_arrEvents.front(), "lock");
    // The bar ends full, whatever range the converter's last report gave it.
    EXPECT_EQ(m_view.m_arrEvents.end()[-2], "bar 2/2");
    EXPECT_EQ(m_view.m_arrEvents.back(), "unlock");
}

TEST_F(MigrationPageTest, BrowseWithoutAConverterNamesTheFilesNotMigrated)
{
    m_view.m_arrChosenParts = {"/old", "Inbox.qbx", "Sent.qbx"};

    m_pRunner->OnBrowse(OptionMigrateMailbox);

    // The label gives the names without their folder, and both the failed and the total count.
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration failed for 2 of 2 files: Inbox.qbx, Sent.qbx");
    // The bar's range is the number of files, and its position stays at 0 because none was
    // migrated.
    EXPECT_EQ(m_view.m_arrEvents.end()[-2], "bar 0/2");
    EXPECT_EQ(m_view.m_arrEvents.back(), "unlock");
    EXPECT_FALSE(m_view.IsAbortRequested());
}

TEST_F(MigrationPageTest, DeclinedHostShowsNoCompletionText)
{
    // The runner holds a pointer to m_host, so the change reaches it although it was built
    // earlier.
    m_host.m_bRunning = true;
    m_view.m_bAnswerYes = false;
    m_view.m_arrChosenParts = {"/old/Inbox.qbx"};
    m_pRunner->OnSetActive(OptionMigrateMailbox);

    m_pRunner->OnBrowse(OptionMigrateMailbox);

    // Answering no is neither success nor failure: the instruction set by activation stays, with
    // no text about failed files.
    EXPECT_EQ(m_view.LastLabel(), "Click Browse button for selecting previous Zarvell version Mailboxes");
    EXPECT_EQ(m_view.m_arrQuestions.size(), 1u);
}

TEST_F(MigrationPageTest, AbortIsClearedWhenBrowseEnds)
{
    m_view.m_arrChosenParts = {"/old/Inbox.qbx"};
    // Raises the abort from within the run, each time the runner lets the page handle its
    // messages.
    m_view.m_pfnOnPump = [&] { m_view.RequestAbort(); };
    m_dir.WriteFile("old/inst/Inbox.qtf", "Prd_Settings = Std\n");
    m_view.m_arrChosenParts = {m_dir.Path("old/inst/Inbox.qtf")};
    // No older installation is known yet, so Browse asks for the folder first; without an answer
    // it would end before the file dialog.
    m_view.m_strChosenFolder = m_dir.Path("old/inst");

    m_pRunner->OnBrowse(OptionMigrateTemplate);

    // An aborted run shows no completion text, and the page was not activated in this test, so
    // there is no label at all.
    EXPECT_TRUE(m_view.m_arrLabels.empty());
    EXPECT_FALSE(m_view.IsAbortRequested());
    // The template is written all the same, with its line end changed to a carriage return and
    // line feed.
    EXPECT_EQ(m_dir.ReadFile("work/Inbox.qtf"), "Prd_Settings = Std\r\n");
}

TEST_F(MigrationPageTest, OlderInstallationFolderIsAskedForUntilChosen)
{
    const std::string strBox = "Please specify the Zarvell Velmora 3.0 installed path";
    const std::string strFolderEvent = "folder Select the folder where \"ZVL\" application is installed.";
    const std::string strFilesEvent = "files MailBox (*.qtf)|*.qtf||";

    // The folder browser is cancelled: no file dialog.
    m_pRunner->OnBrowse(OptionMigrateTemplate);
    // An empty m_strChosenFolder makes the view answer as if cancelled. Boxes are recorded apart
    // from events, so their order against the folder browser is not checked.
    EXPECT_EQ(m_view.m_arrBoxes, std::vector<std::string>{strBox});
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"lock", strFolderEvent, "unlock"}));

    // Asked again, chosen this time, then the file dialog.
    m_view.m_arrEvents.clear();
    m_view.m_strChosenFolder = "/older/zvl/";
    m_view.m_bChooseFiles = false;
    m_pRunner->OnBrowse(OptionMigrateTemplate);
    // The boxes are not cleared between the steps, so 2 means one for each request so far.
    EXPECT_EQ(m_view.m_arrBoxes.size(), 2u);
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"lock", strFolderEvent, strFilesEvent, "unlock"}));
    // The closing slash is taken off, and the folder is remembered even though the file dialog
    // after it was cancelled.
    EXPECT_EQ(m_pRunner->GetOldInstallDir(), "/older/zvl");

    // Known from now on.
    m_view.m_arrEvents.clear();
    m_pRunner->OnBrowse(OptionMigrateTemplate);
    // Still 2: with the folder known, neither the box nor the folder browser comes again.
    EXPECT_EQ(m_view.m_arrBoxes.size(), 2u);
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"lock", strFilesEvent, "unlock"}));
}

} // namespace
