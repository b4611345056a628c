/*
 * Drives the folder picker with simulated keys and clicks and checks what a user would see: the
 * box text, the list, the focus, the prompts and the dialog's result. Each test gets a picker from
 * Show, finds its controls by object name, acts on them and compares the outcome. Expected paths
 * are written with {R}, which Expand replaces with the root of a folder tree on disk. Questions
 * and messages go to a scripted prompt object that holds queued answers and records the texts.
 * List contents arrive in the background, so tests poll for them.
 */
#include "folderpicker/FolderDialog.h"

#include "FaultInjectionEnv.h"
#include "FolderTree.h"
#include "ScriptedPrompts.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Lets failures show QStrings as text.
void PrintTo(const QString& strText, std::ostream* pOut)
{
    *pOut << '"' << strText.toStdString() << '"';
}

namespace {

// The two names sit on either side of the limit quoted in NameTooLong: Open creates a folder with
// 30 characters and refuses one with 31.
const std::string Name30(30, 'n');
const std::string Name31(31, 'n');
// Starts with a line break because the tests put the folder's path directly in front of it.
const std::string CreateQuestion = "\nThis folder does not exist.\n\nDo you want to create it?";
const std::string NameTooLong = "You cannot create this folder.\nFolder name more than 30 characters is not allowed.";
// This is an upper bound and not a pause: qWaitFor returns as soon as its condition holds, so only
// a failing wait takes the full ten seconds.
constexpr int LoadTimeoutMillis = 10000;

QString Q(const std::string& strText)
{
    return QString::fromStdString(strText);
}

class FolderDialogTest : public testing::Test {
protected:
    // Making a folder named Locked is refused, as a protected folder would be.
    FolderDialogTest()
    {
        // The rule looks at the end of the path, so it also works for the trees that single test
        // cases build later under another root. EACCES is what turns into the "Access to ... was
        // denied." line of the expected message.
        m_env.AddRule({.strCall = "CreateDirectory", .pfnPath = FaultPathEndsWith("/Locked"), .nErrno = EACCES});
    }

    // Shows a picker on strInitial and waits until it is the active window,
    // so that focus can be observed.
    std::unique_ptr<CFolderDialog> Show(const std::string& strInitial,
                                        const std::optional<std::string>& strExtra = std::string())
    {
        // An empty strExtra, the default, leaves the picker with its folders-only entry, while
        // std::nullopt adds "All Files (*.*)". The two must not be mixed up when a test needs
        // files in the list.
        auto pDialog = std::make_unique<CFolderDialog>(strInitial, strExtra, m_prompts, nullptr, &m_env);
        pDialog->show();
        pDialog->activateWindow();
        // This has to be EXPECT: the ASSERT macros return without a value, which does not compile
        // in a function that returns the dialog. A timeout is recorded as a failure and the test
        // carries on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(pDialog.get()));
        return pDialog;
    }

    // The object names are the link between tests and dialog. findChild also checks the type and
    // returns null on a mismatch, so renaming a control or changing its class breaks every test
    // that uses the helper.
    static QLineEdit* Box(const CFolderDialog& dialog) { return dialog.findChild<QLineEdit*>("181"); }
    static QPushButton* Button(const CFolderDialog& dialog, const char* pszName)
    {
        return dialog.findChild<QPushButton*>(pszName);
    }
    static QListView* List(const CFolderDialog& dialog) { return dialog.findChild<QListView*>("folderList"); }

    // The names the folder list shows.
    static QSet<QString> Listed(const CFolderDialog& dialog)
    {
        // The model covers more of the file system than the list shows, so rows are counted below
        // the view's root index. The result is a set, which makes the sort order irrelevant. It
        // holds just the rows loaded so far and may be incomplete right after a move.
        QListView* pList = List(dialog);
        const QAbstractItemModel* pModel = pList->model();
        QSet<QString> setNames;
        for (int nRow = 0; nRow < pModel->rowCount(pList->rootIndex()); ++nRow)
            setNames.insert(pModel->index(nRow, 0, pList->rootIndex()).data(QFileSystemModel::FileNameRole).toString());
        return setNames;
    }

    static bool WaitUntilListed(const CFolderDialog& dialog, const QSet<QString>& setNames)
    {
        // Compares whole sets, so it waits for missing names to arrive and for surplus ones to go
        // after a filter change. It returns false if that has not happened in time, and callers
        // then print what was listed.
        return QTest::qWaitFor([&] { return Listed(dialog) == setNames; }, LoadTimeoutMillis);
    }

    // focusWidget is null while no window of the application is active, which is why Show waits
    // for activation first.
    static bool HasFocus(const QWidget* pWidget) { return QApplication::focusWidget() == pWidget; }

    // These members outlive the dialogs, which are locals of the test bodies and get destroyed
    // before the fixture. That matters because each dialog is handed m_prompts and the address of
    // m_env.
    CFolderTree m_tree;
    CScriptedPrompts m_prompts;
    // Wraps the default environment; creations that match no rule still reach the disk, as the
    // tests that look for the new folder afterwards show.
    CFaultInjectionEnv m_env{CEnv::Default()};
};

// --- Opening -----------------------------------------------------------------

struct OpeningCase {
    // May name a missing folder or be empty; strShown is then the folder the picker falls back to.
    std::string strInitial;
    std::string strShown;
};

// Covers a path with and without its final separator, a path whose last two parts are missing,
// which falls back to {R}, and an empty path, which opens the home folder.
TEST_F(FolderDialogTest, OpensOnTheInitialFolderWithItsPathAndATrailingSeparatorInTheBox)
{
    const std::string strHome = QDir::homePath().toStdString() + "/";
    const OpeningCase arrCases[] = {
        {"{R}/Mail", "{R}/Mail/"},
        {"{R}/Mail/", "{R}/Mail/"},
        {"{R}/Gone/Deeper", "{R}/"},
        {"", strHome},
    };
    for (const OpeningCase& c : arrCases) {
        SCOPED_TRACE("\"" + c.strInitial + "\"");
        auto pDialog = Show(m_tree.Expand(c.strInitial));
        const std::string strShown = m_tree.Expand(c.strShown);
        EXPECT_EQ(pDialog->GetFolder(), strShown);
        EXPECT_EQ(Box(*pDialog)->text(), Q(strShown));
        // The cursor sits at the end with nothing selected, so typed letters extend the path:
        // "Mail" after "{R}/" gives "{R}/Mail", which later tests rely on. The length is taken
        // from the QString because cursor positions count its characters and not UTF-8 bytes.
        EXPECT_EQ(Box(*pDialog)->cursorPosition(), Q(strShown).size());
        EXPECT_FALSE(Box(*pDialog)->hasSelectedText());
        EXPECT_TRUE(HasFocus(Box(*pDialog)));
        // The combo box shows the folder without a final separator, so one is added before
        // comparing.
        EXPECT_EQ(pDialog->findChild<QComboBox*>("lookIn")->currentText() + "/", Q(strShown));
    }
}

TEST_F(FolderDialogTest, ControlsCarryTheirNamesTextsTitleAndTabOrder)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    EXPECT_EQ(pDialog->windowTitle(), "Select Folder");
    pDialog->SetTitle("Backup mailbox in folder");
    EXPECT_EQ(pDialog->windowTitle(), "Backup mailbox in folder");

    auto* pLabel = pDialog->findChild<QLabel*>("1090");
    // Stops the test here, since the next lines dereference the label.
    ASSERT_NE(pLabel, nullptr);
    EXPECT_EQ(pLabel->text(), "Folder:");
    EXPECT_EQ(pLabel->buddy(), Box(*pDialog));
    // Alt+O presses Open; the words read are "Open".
    EXPECT_EQ(Button(*pDialog, "182")->text(), "&Open");
    // As the default button, Open would be pressed by Enter in any control that does not use the
    // key itself. The box and the list both do, which the Enter tests below check.
    EXPECT_TRUE(Button(*pDialog, "182")->isDefault());
    EXPECT_EQ(Button(*pDialog, "2")->text(), "Cancel");
    // nextInFocusChain gives the direct neighbour, so a new control placed between the box, Open
    // and Cancel makes these two checks fail.
    EXPECT_EQ(Box(*pDialog)->nextInFocusChain(), Button(*pDialog, "182"));
    EXPECT_EQ(Button(*pDialog, "182")->nextInFocusChain(), Button(*pDialog, "2"));

    // findChildren searches all levels and also returns the inner parts of compound controls. The
    // parent test keeps only the dialog's direct children, and of those only visible ones that can
    // take the focus need a name for screen readers.
    for (QWidget* pWidget : pDialog->findChildren<QWidget*>()) {
        if (pWidget->focusPolicy() != Qt::NoFocus && pWidget->isVisible() && pWidget->parentWidget() == pDialog.get()) {
            SCOPED_TRACE(pWidget->objectName().toStdString());
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(pWidget)->text(QAccessible::Name).isEmpty());
        }
    }
}

// --- The list and its filters ----------------------------------------------

TEST_F(FolderDialogTest, ShowFoldersOnlyListsNoFileAndTheOtherEntriesAddTheirFiles)
{
    // The expected folders appear under each filter, since filters apply to files alone. A link to
    // a folder counts as a folder, and the hidden one is left out.
    const QSet<QString> setFolders{"Archive", "Attic", "Mail", "Über", "linked", "only"};

    auto pAll = Show(m_tree.Expand("{R}"), std::nullopt);
    auto* pType = pAll->findChild<QComboBox*>("fileType");
    ASSERT_EQ(pType->count(), 2);
    EXPECT_EQ(pType->itemText(0), "Show Folders Only");
    EXPECT_EQ(pType->itemText(1), "All Files (*.*)");
    EXPECT_TRUE(WaitUntilListed(*pAll, setFolders)) << Listed(*pAll).values().join(", ").toStdString();
    // Setting the index from code sends currentIndexChanged but not activated, so a filter tied to
    // activated would not notice this change.
    pType->setCurrentIndex(1);
    EXPECT_TRUE(WaitUntilListed(*pAll, setFolders + QSet<QString>{"report.txt", "notes.log"}))
        << Listed(*pAll).values().join(", ").toStdString();
    // Destroys the first picker, so pType dangles until it is assigned again from the second one.
    pAll.reset();

    // The extra text is made of description and pattern pairs, each part ended by "|". With *.txt
    // as the only pattern, report.txt is listed and notes.log is not.
    auto pText = Show(m_tree.Expand("{R}"), std::string("Text files|*.txt|"));
    pType = pText->findChild<QComboBox*>("fileType");
    ASSERT_EQ(pType->count(), 2);
    EXPECT_EQ(pType->itemText(1), "Text files");
    pType->setCurrentIndex(1);
    EXPECT_TRUE(WaitUntilListed(*pText, setFolders + QSet<QString>{"report.txt"}))
        << Listed(*pText).values().join(", ").toStdString();

    // The backup question's picker offers folders alone.
    auto pFolders = Show(m_tree.Expand("{R}"), std::string());
    EXPECT_EQ(pFolders->findChild<QComboBox*>("fileType")->count(), 1);
}

// Each step starts from the folder the step before it reached, so the order matters: Up gives {R},
// Back returns to Mail, and the combo box leads to {R} again.
TEST_F(FolderDialogTest, BrowsingMovesTheListAndRewritesTheBox)
{
    auto pDialog = Show(m_tree.Expand("{R}/Mail"), std::nullopt);
    const std::string strRoot = m_tree.Root() + "/";

    QTest::mouseClick(pDialog->findChild<QToolButton*>("up"), Qt::LeftButton);
    EXPECT_EQ(pDialog->GetFolder(), strRoot);
    EXPECT_EQ(Box(*pDialog)->text(), Q(strRoot));

    QTest::mouseClick(pDialog->findChild<QToolButton*>("back"), Qt::LeftButton);
    EXPECT_EQ(pDialog->GetFolder(), strRoot + "Mail/");

    // One step up the "Look in" chain.
    auto* pLookIn = pDialog->findChild<QComboBox*>("lookIn");
    // The combo box lists the shown folder below its parents, so the Up key selects the entry
    // above, which is the parent {R}.
    pLookIn->setFocus();
    QTest::keyClick(pLookIn, Qt::Key_Up);
    EXPECT_EQ(pDialog->GetFolder(), strRoot);

    // Enter on a folder of the list goes into it and does not press Open;
    // on a file it does nothing.
    auto* pModel = static_cast<QFileSystemModel*>(List(*pDialog)->model());
    // Files must be switched on first, or report.txt would never get a row to select.
    pDialog->findChild<QComboBox*>("fileType")->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(*pDialog).contains("report.txt"); }, LoadTimeoutMillis));
    QListView* pList = List(*pDialog);
    pList->setFocus();
    // Selecting by path works because the list's model is the QFileSystemModel itself, so its
    // indexes are valid in the view.
    pList->setCurrentIndex(pModel->index(Q(strRoot + "report.txt")));
    QTest::keyClick(pList, Qt::Key_Return);
    EXPECT_EQ(pDialog->GetFolder(), strRoot);
    EXPECT_TRUE(pDialog->isVisible());
    pList->setCurrentIndex(pModel->index(Q(strRoot + "Archive")));
    QTest::keyClick(pList, Qt::Key_Return);
    EXPECT_EQ(pDialog->GetFolder(), strRoot + "Archive/");
    EXPECT_EQ(Box(*pDialog)->text(), Q(strRoot + "Archive/"));
    EXPECT_TRUE(pDialog->isVisible());
    EXPECT_TRUE(m_prompts.m_arrMessages.empty());
}

// --- Typing in the box ------------------------------------------------------

struct TypingStep {
    // Typed text; "\b" alone stands for Backspace.
    std::string strKeys;
    // The whole text expected in the box after the step; strSelected is the part of it that
    // completion added, or empty if there was none.
    std::string strText;
    std::string strSelected;
};

// The steps form one typing session and build on each other. "I" becomes INBOX with NBOX selected;
// "N" replaces that selection, leaving IN, which completes with BOX selected. Backspace after INx
// leaves IN as well, yet it stays as it is, because completing after a deletion would bring back
// what the user just removed.
TEST_F(FolderDialogTest, TypingCompletesTheOneMatchingFolderAndBackspaceNeverDoes)
{
    auto pDialog = Show(m_tree.Expand("{R}/Mail"));
    QLineEdit* pBox = Box(*pDialog);
    const TypingStep arrSteps[] = {
        {"I", "{R}/Mail/INBOX", "NBOX"},
        // The next character replaces the completion and completes again.
        {"N", "{R}/Mail/INBOX", "BOX"},
        {"x", "{R}/Mail/INx", ""},
        {"\b", "{R}/Mail/IN", ""},
        {"B", "{R}/Mail/INBOX", "OX"},
        {"\b", "{R}/Mail/INB", ""},
        {"\b", "{R}/Mail/IN", ""},
        {"\b", "{R}/Mail/I", ""},
        {"\b", "{R}/Mail/", ""},
        // Case tells names apart: "i" begins no folder here.
        {"i", "{R}/Mail/i", ""},
        {"\b", "{R}/Mail/", ""},
        {"Se", "{R}/Mail/Sent Items", "nt Items"},
    };
    for (const TypingStep& step : arrSteps) {
        SCOPED_TRACE("after \"" + step.strKeys + "\"");
        if (step.strKeys == "\b")
            QTest::keyClick(pBox, Qt::Key_Backspace);
        else
            QTest::keyClicks(pBox, Q(step.strKeys));
        EXPECT_EQ(pBox->text(), Q(m_tree.Expand(step.strText)));
        EXPECT_EQ(pBox->selectedText(), Q(step.strSelected));
        if (!step.strSelected.empty()) {
            // The selection must reach the end of the text, or the next key would leave part of
            // the completion behind. For "IN" plus "BOX", the start plus 3 equals the text's
            // length.
            EXPECT_EQ(pBox->selectionStart() + Q(step.strSelected).size(), pBox->text().size());
        }
        // Names typed without a final separator leave the list where it is, even when completion
        // has filled in a whole folder name.
        EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/"));
    }
    EXPECT_TRUE(HasFocus(pBox));
}

// Letters are sent one at a time, so it is the final "/" that triggers the move. The steps share
// one dialog, and each expected folder depends on the previous ones.
TEST_F(FolderDialogTest, TypingAPathEndingWithASeparatorMovesTheListAtOnce)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    QLineEdit* pBox = Box(*pDialog);

    // A name typed alone moves the list; the box keeps what was typed.
    pBox->selectAll();
    QTest::keyClicks(pBox, "Attic/");
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Attic/"));
    EXPECT_EQ(pBox->text(), "Attic/");
    EXPECT_EQ(pBox->cursorPosition(), 6);

    // Up rewrites the box to "{R}/" and so drops the short text. The keys that follow therefore
    // build the full path "{R}/Mail/", not a bare name.
    QTest::mouseClick(pDialog->findChild<QToolButton*>("up"), Qt::LeftButton);
    QTest::keyClicks(pBox, "Mail/");
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/"));
    EXPECT_EQ(pBox->text(), Q(m_tree.Path("Mail/")));
    // Checks the view itself and not just GetFolder. FilePathRole has no final separator, hence
    // Path("Mail") here.
    EXPECT_EQ(List(*pDialog)->rootIndex().data(QFileSystemModel::FilePathRole).toString(), Q(m_tree.Path("Mail")));

    QTest::keyClicks(pBox, "INBOX/");
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/INBOX/"));

    // A drive root names nothing here: the list stays.
    pBox->selectAll();
    QTest::keyClicks(pBox, "C:/");
    EXPECT_EQ(pBox->text(), "C:/");
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/INBOX/"));

    // A missing folder ending with a separator does not move either.
    pBox->setText(Q(m_tree.Path("Gone")));
    // QLineEdit sends no textEdited for setText, so the typed "/" is the one edit made by a user
    // here.
    QTest::keyClicks(pBox, "/");
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/INBOX/"));

    pBox->selectAll();
    QTest::keyClicks(pBox, "/");
    EXPECT_EQ(pDialog->GetFolder(), "/");
    EXPECT_EQ(pBox->text(), "/");
    EXPECT_TRUE(m_prompts.m_arrMessages.empty());
    EXPECT_TRUE(m_prompts.m_arrQuestions.empty());
}

// Two deletions with opposite results: "Mail/I" is left without a separator, so nothing moves and
// INBOX is not filled in, while "Mail/" ends with one and moves the list.
TEST_F(FolderDialogTest, DeleteMovesToAFolderItLeavesEndingWithASeparatorButNeverCompletes)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    QLineEdit* pBox = Box(*pDialog);

    pBox->setText(Q(m_tree.Path("Mail/IQ")));
    // Delete removes the character after the cursor, so the cursor goes in front of the last one.
    pBox->setCursorPosition(pBox->text().size() - 1);
    QTest::keyClick(pBox, Qt::Key_Delete);
    EXPECT_EQ(pBox->text(), Q(m_tree.Path("Mail/I")));
    EXPECT_FALSE(pBox->hasSelectedText());
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Root() + "/");

    pBox->setText(Q(m_tree.Path("Mail/x")));
    pBox->setCursorPosition(pBox->text().size() - 1);
    QTest::keyClick(pBox, Qt::Key_Delete);
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Path("Mail/"));
    EXPECT_EQ(pBox->text(), Q(m_tree.Path("Mail/")));
    EXPECT_TRUE(HasFocus(pBox));
}

TEST_F(FolderDialogTest, TabGoesToOpenWithoutTypingAndEscapeStaysInTheBox)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    QLineEdit* pBox = Box(*pDialog);
    QTest::keyClick(pBox, Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(Button(*pDialog, "182")));
    // The key must move the focus without putting a tab character into the box.
    EXPECT_EQ(pBox->text(), Q(m_tree.Root() + "/"));

    pBox->setFocus();
    QTest::keyClick(pBox, Qt::Key_Escape);
    // QDialog normally closes on Escape, so this shows that the key was handled before it got that
    // far.
    EXPECT_TRUE(pDialog->isVisible());
    // A new QDialog already has Rejected as its result, so visibility is what tells a dialog that
    // stayed open from one that was cancelled.
    EXPECT_EQ(pDialog->result(), QDialog::Rejected);
    EXPECT_TRUE(HasFocus(pBox));
}

// --- Enter --------------------------------------------------------------------

struct EnterCase {
    // Typed after the box's starting text, or into an emptied box.
    std::string strKeys;
    // When true, the starting path is selected first and the first key replaces it; otherwise the
    // keys follow "{R}/".
    bool bEmptyFirst;
    // Replies for the questions in the order they are asked; true means yes, create the folder.
    std::deque<bool> arrAnswers;
    std::vector<std::string> arrQuestions;
    std::vector<std::string> arrMessages;
    std::string strFolder;
    std::string strText;
    // Path below the tree's root that must exist afterwards, or empty when the case may create
    // nothing.
    std::string strCreated;
};

// Covers a plain move, drives that do not exist, and creation that is declined, accepted or
// refused by the system. After a refusal both the folder and the typed text stay, so the user can
// correct the name.
TEST_F(FolderDialogTest, EnterMovesOrCreatesButNeverClosesTheDialog)
{
    const EnterCase arrCases[] = {
        {"Mail", false, {}, {}, {}, "{R}/Mail/", "{R}/Mail/", ""},
        {"C:/", true, {}, {}, {}, "{R}/", "C:/", ""},
        // An invalid drive is not offered for creation; the box is tidied.
        {"C:/Backup", true, {}, {}, {}, "{R}/", "C:/Backup/", ""},
        {"New/Sub", false, {false}, {"{R}/New/Sub" + CreateQuestion}, {}, "{R}/", "{R}/New/Sub", ""},
        {"New/Sub", false, {true}, {"{R}/New/Sub" + CreateQuestion}, {}, "{R}/New/Sub/", "{R}/New/Sub/", "New/Sub"},
        // The name-length limit belongs to Open alone.
        {Name31,
         false,
         {true},
         {"{R}/" + Name31 + CreateQuestion},
         {},
         "{R}/" + Name31 + "/",
         "{R}/" + Name31 + "/",
         Name31},
        {"Locked",
         false,
         {true},
         {"{R}/Locked" + CreateQuestion},
         {"{R}/Locked\nThe folder could not be created.\nAccess to {R}/Locked was denied."},
         "{R}/",
         "{R}/Locked",
         ""},
    };
    for (const EnterCase& c : arrCases) {
        SCOPED_TRACE("\"" + c.strKeys + "\"");
        // Each case has its own tree, because the accepted "New/Sub" case leaves New on disk and
        // the "Locked" case later checks that New does not exist. It is declared before the
        // dialog, so it is also destroyed after it.
        CFolderTree tree;
        // Clears the texts recorded by the previous case and its leftover answers; the queue must
        // be filled before any key can raise a question.
        m_prompts = CScriptedPrompts();
        m_prompts.m_arrAnswers = c.arrAnswers;
        auto pDialog = Show(tree.Root());
        QLineEdit* pBox = Box(*pDialog);
        if (c.bEmptyFirst)
            pBox->selectAll();
        QTest::keyClicks(pBox, Q(c.strKeys));
        QTest::keyClick(pBox, Qt::Key_Return);

        // The expected texts contain {R} and can only be completed now that this case's tree has a
        // root.
        std::vector<std::string> arrQuestions, arrMessages;
        for (const std::string& s : c.arrQuestions)
            arrQuestions.push_back(tree.Expand(s));
        for (const std::string& s : c.arrMessages)
            arrMessages.push_back(tree.Expand(s));
        // Comparing whole lists also fails on an extra, missing or misordered prompt.
        EXPECT_EQ(m_prompts.m_arrQuestions, arrQuestions);
        EXPECT_EQ(m_prompts.m_arrMessages, arrMessages);
        EXPECT_EQ(pDialog->GetFolder(), tree.Expand(c.strFolder));
        EXPECT_EQ(pBox->text(), Q(tree.Expand(c.strText)));
        EXPECT_TRUE(pDialog->isVisible());
        EXPECT_EQ(pDialog->result(), QDialog::Rejected);
        EXPECT_TRUE(HasFocus(pBox));
        if (c.strCreated.empty()) {
            // Looks for New and not New/Sub, so that a parent created on its own is noticed too.
            for (const char* pszNeverMade : {"New", "Locked"})
                EXPECT_FALSE(QDir(Q(tree.Path(pszNeverMade))).exists()) << pszNeverMade;
        } else {
            EXPECT_TRUE(QDir(Q(tree.Path(c.strCreated))).exists());
        }
    }
}

// --- Open -----------------------------------------------------------------------

struct OpenCase {
    // "\b" alone stands for one Backspace; with bEmptyFirst it deletes the selected path and
    // leaves the box empty.
    std::string strKeys;
    bool bEmptyFirst;
    std::deque<bool> arrAnswers;
    std::vector<std::string> arrQuestions;
    std::vector<std::string> arrMessages;
    // "" when the dialog stays open.
    std::string strChosen;
};

// An empty box accepts the shown folder, and a bare "Mail" is taken relative to it. The
// 31-character name is asked about first and refused only after the yes, so that case expects both
// a question and a message.
TEST_F(FolderDialogTest, OpenChecksTheTypedFolderCreatesItOnYesAndReturnsIt)
{
    const std::string strLocked = "{R}/Locked\nThe folder could not be created.\nAccess to {R}/Locked was denied.";
    const OpenCase arrCases[] = {
        {"", false, {}, {}, {}, "{R}/"},
        {"Mail", false, {}, {}, {}, "{R}/Mail/"},
        {"Mail", true, {}, {}, {}, "{R}/Mail/"},
        {"\b", true, {}, {}, {}, "{R}/"},
        {"C:/", true, {}, {}, {"C:/\nThe drive is invalid."}, ""},
        {"//", true, {}, {}, {"//\nThis is not a valid folder."}, ""},
        {"report.txt", false, {}, {}, {"{R}/report.txt\nThis is a file not a directory."}, ""},
        {"Backups/2024", false, {false}, {"{R}/Backups/2024" + CreateQuestion}, {}, ""},
        {"Backups/2024", false, {true}, {"{R}/Backups/2024" + CreateQuestion}, {}, "{R}/Backups/2024/"},
        {Name30, false, {true}, {"{R}/" + Name30 + CreateQuestion}, {}, "{R}/" + Name30 + "/"},
        {Name31, false, {true}, {"{R}/" + Name31 + CreateQuestion}, {NameTooLong}, ""},
        {"Locked", false, {true}, {"{R}/Locked" + CreateQuestion}, {strLocked}, ""},
    };
    for (const OpenCase& c : arrCases) {
        SCOPED_TRACE("\"" + c.strKeys + "\"");
        CFolderTree tree;
        m_prompts = CScriptedPrompts();
        m_prompts.m_arrAnswers = c.arrAnswers;
        auto pDialog = Show(tree.Root());
        QLineEdit* pBox = Box(*pDialog);
        if (c.bEmptyFirst)
            pBox->selectAll();
        if (c.strKeys == "\b")
            QTest::keyClick(pBox, Qt::Key_Backspace);
        else
            QTest::keyClicks(pBox, Q(c.strKeys));
        QTest::mouseClick(Button(*pDialog, "182"), Qt::LeftButton);

        std::vector<std::string> arrQuestions, arrMessages;
        for (const std::string& s : c.arrQuestions)
            arrQuestions.push_back(tree.Expand(s));
        for (const std::string& s : c.arrMessages)
            arrMessages.push_back(tree.Expand(s));
        EXPECT_EQ(m_prompts.m_arrQuestions, arrQuestions);
        EXPECT_EQ(m_prompts.m_arrMessages, arrMessages);
        EXPECT_TRUE(m_prompts.m_arrFrameworkBoxes.empty());
        if (c.strChosen.empty()) {
            EXPECT_TRUE(pDialog->isVisible());
            EXPECT_EQ(pDialog->result(), QDialog::Rejected);
            // The click can move the focus to the button, so a refused choice has to give it back
            // to the box.
            EXPECT_TRUE(HasFocus(pBox));
            // The too-long name is in this list because its question was answered with yes, and
            // still nothing may be created.
            for (const char* pszNeverMade : {"Backups", "Locked", Name31.c_str()})
                EXPECT_FALSE(QDir(Q(tree.Path(pszNeverMade))).exists()) << pszNeverMade;
        } else {
            EXPECT_FALSE(pDialog->isVisible());
            EXPECT_EQ(pDialog->result(), QDialog::Accepted);
            // GetFolder must remain usable after the dialog has closed, since that is when a
            // caller reads the choice.
            EXPECT_EQ(pDialog->GetFolder(), tree.Expand(c.strChosen));
            EXPECT_TRUE(QDir(Q(pDialog->GetFolder())).exists());
        }
    }
}

// --- The keyboard -------------------------------------------------------------

TEST_F(FolderDialogTest, TheBoxKeepsCtrlAForSelectingAndLeavesAltOToOpen)
{
    auto pDialog = Show(m_tree.Expand("{R}/Mail"));
    QLineEdit* pBox = Box(*pDialog);
    const QString strShown = Q(m_tree.Expand("{R}/Mail/"));
    QTest::keyClick(pBox, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pBox->text(), strShown);
    EXPECT_EQ(pBox->selectedText(), strShown);

    // The whole text is still selected, so an "o" that slipped through as typing would replace the
    // path, and the text check below would catch it.
    QTest::keyClick(pBox, Qt::Key_O, Qt::AltModifier);
    // A button triggered by its shortcut is clicked through a short animation timer, so the event
    // loop has to run for a moment before the dialog closes.
    QTest::qWait(250);
    EXPECT_EQ(pBox->text(), strShown);
    EXPECT_FALSE(pDialog->isVisible());
    EXPECT_EQ(pDialog->result(), QDialog::Accepted);
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Expand("{R}/Mail/"));
}

TEST_F(FolderDialogTest, TheListShowsFolderIconsAndIsBrowsedWithEnterAndBackspace)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(*pDialog).contains("Mail"); }, LoadTimeoutMillis));
    QListView* pList = List(*pDialog);
    // Valid only while the list uses the file system model directly; a proxy model in between
    // would make this cast undefined behaviour.
    auto* pModel = static_cast<QFileSystemModel*>(pList->model());
    const QModelIndex mail = pModel->index(Q(m_tree.Expand("{R}/Mail")));
    const QIcon icon = mail.data(Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(icon.isNull());
    // An icon can be non-null and still draw nothing, so a small pixmap is requested as well.
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());

    pList->setFocus();
    pList->setCurrentIndex(mail);
    QTest::keyClick(pList, Qt::Key_Return);
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Expand("{R}/Mail/"));
    // The keyboard stays in the list, on the folder's first entry.
    EXPECT_TRUE(HasFocus(pList));
    // The new folder's rows load in the background, so the current entry is polled for. Any row
    // directly below the list's root satisfies the condition.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pList->currentIndex().isValid() && pList->currentIndex().parent() == pList->rootIndex(); },
        LoadTimeoutMillis));

    QTest::keyClick(pList, Qt::Key_Backspace);
    EXPECT_EQ(pDialog->GetFolder(), m_tree.Expand("{R}/"));
    EXPECT_EQ(Box(*pDialog)->text(), Q(m_tree.Expand("{R}/")));
    EXPECT_TRUE(HasFocus(pList));
    EXPECT_TRUE(pDialog->isVisible());
    EXPECT_TRUE(m_prompts.m_arrMessages.empty());
}

TEST_F(FolderDialogTest, CancelClosesWithoutAQuestion)
{
    auto pDialog = Show(m_tree.Expand("{R}"));
    // Open would ask whether to create this missing folder; Cancel must ignore the text.
    QTest::keyClicks(Box(*pDialog), "Backups");
    QTest::mouseClick(Button(*pDialog, "2"), Qt::LeftButton);
    EXPECT_FALSE(pDialog->isVisible());
    EXPECT_EQ(pDialog->result(), QDialog::Rejected);
    EXPECT_TRUE(m_prompts.m_arrQuestions.empty());
    EXPECT_FALSE(QDir(Q(m_tree.Path("Backups"))).exists());
}

} // namespace
