// The wizard as a keyboard user and a screen reader meet it: where Enter
// leads on each page, which row Next takes, the Alt keys of every page, the
// names and descriptions read out, the window on screens of every size, Help
// without a program to show it, and the progress bar when a run has ended.
#include "WizardTestSupport.h"

#include "maintenance/MailboxDiscovery.h"
#include "platform/PosixDesktopServices.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/MigrateTemplatePage.h"
#include "ui/ProcessPage.h"
#include "ui/ProgressCtrl.h"
#include "ui/StartPage.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QKeySequence>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace WizardTest;

namespace {

QString AccessibleText(QWidget* pWidget, QAccessible::Text text)
{
    QAccessibleInterface* pInterface = QAccessible::queryAccessibleInterface(pWidget);
    return pInterface ? pInterface->text(text) : QStringLiteral("<no interface>");
}

// The accessible child of an item view whose name is strName.
QAccessibleInterface* AccessibleItem(QWidget* pView, const QString& strName)
{
    QAccessibleInterface* pView11 = QAccessible::queryAccessibleInterface(pView);
    for (int nChild = 0; pView11 && nChild < pView11->childCount(); ++nChild) {
        QAccessibleInterface* pItem = pView11->child(nChild);
        if (pItem && pItem->text(QAccessible::Name) == strName)
            return pItem;
    }
    return nullptr;
}

} // namespace

class KeyboardAndReaderTest : public CWizardTest {
protected:
    // Shortcuts reach only the active window.
    void Activate()
    {
        m_pSheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pSheet.get()));
    }
    // A key as the user presses it: to whatever has the focus.
    void Press(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* pTarget = QApplication::focusWidget() ? QApplication::focusWidget() : m_pSheet.get();
        QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey), modifiers);
        // Alt+letter clicks its button with a short animation.
        if (modifiers & Qt::AltModifier)
            QTest::qWait(250);
    }
    QListWidget* OptionList() const
    {
        return m_pSheet->GetPage(0)->findChild<QListWidget*>(QString::number(IdOptionList));
    }
    void ShowPage(int nOption)
    {
        if (ActiveTemplate() != 106)
            Click(IdSheetBack);
        SelectOption(nOption);
        Click(IdSheetNext);
    }
};

// --- Enter ------------------------------------------------------------------

struct EnterCase {
    const char* pszName;
    // Keys pressed in turn; "click:<id>" clicks that button with the mouse
    // (which gives it the focus) instead.
    std::vector<std::string> arrSteps;
    int nPage;
    int nOption;
};

TEST_F(KeyboardAndReaderTest, EnterPressesTheShownPagesDefaultButtonAfterAnyWayBack)
{
    const EnterCase arrCases[] = {
        {"first display", {"Return"}, 107, OptionCompact},
        {"Back with Alt+B, then an arrow", {"Return", "Alt+B", "Down", "Return"}, 107, OptionBackup},
        {"Back clicked, then an arrow", {"click:12324", "click:12323", "Down", "Return"}, 107, OptionBackup},
        {"from the migration page",
         {"Down", "Down", "Down", "Down", "Return", "Alt+B", "Up", "Return"},
         107,
         OptionCleanBackup},
        {"to the migration page after Back", {"Return", "Alt+B", "End", "Return"}, 108, OptionMigrateTemplate},
    };
    for (const EnterCase& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        StartWizard();
        Activate();
        for (const std::string& strStep : c.arrSteps) {
            if (strStep.rfind("click:", 0) == 0)
                QTest::mouseClick(Button(std::stoi(strStep.substr(6))), Qt::LeftButton);
            else if (strStep == "Alt+B")
                Press(Qt::Key_B, Qt::AltModifier);
            else
                Press(QKeySequence(QString::fromStdString(strStep))[0].key());
        }
        EXPECT_EQ(ActiveTemplate(), c.nPage);
        EXPECT_EQ(m_pApp->m_nOption, c.nOption);
        // The button drawn as the default is the one Enter presses.
        EXPECT_TRUE(m_pSheet->GetDefaultButton()->isDefault());
        EXPECT_EQ(m_pSheet->GetDefaultButton(), m_pSheet->GetActivePage()->GetDefaultButton());
    }
}

TEST_F(KeyboardAndReaderTest, EnterOnAFocusedButtonPressesThatButton)
{
    Activate();
    Press(Qt::Key_Return);
    ASSERT_EQ(ActiveTemplate(), 107);
    Button(IdSheetBack)->setFocus();
    Press(Qt::Key_Return);
    EXPECT_EQ(ActiveTemplate(), 106);
}

// --- The welcome list ---------------------------------------------------------

TEST_F(KeyboardAndReaderTest, NextTakesTheSelectedRowNotTheOneTheFocusIsOn)
{
    QListWidget* pList = OptionList();
    QAccessibleInterface* pReader = QAccessible::queryAccessibleInterface(pList);
    ASSERT_NE(pReader, nullptr);
    ASSERT_NE(pReader->tableInterface(), nullptr);

    // A screen reader selects a row without moving the current one.
    ASSERT_TRUE(pReader->tableInterface()->selectRow(2));
    EXPECT_EQ(m_pApp->m_nOption, OptionRepair);
    EXPECT_EQ(pList->currentRow(), 2);

    // Ctrl+Space would leave no row selected: the choice stays, and shows.
    pList->setFocus();
    Press(Qt::Key_Space, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(pList->selectedItems().size(), 1);
    EXPECT_EQ(pList->row(pList->selectedItems().front()), 2);
    EXPECT_EQ(m_pApp->m_nOption, OptionRepair);

    Click(IdSheetNext);
    EXPECT_EQ(ActiveTemplate(), 107);
    EXPECT_EQ(m_pApp->m_nOption, OptionRepair);
    EXPECT_EQ(Button(IdProcessButton)->text().toStdString(), "Repair MailBox");
}

// --- Alt keys -------------------------------------------------------------------

TEST_F(KeyboardAndReaderTest, NoTwoButtonsOfAPageShareTheirAltKey)
{
    for (int nOption : {-1, static_cast<int>(OptionCompact), static_cast<int>(OptionMigrateMailbox)}) {
        if (nOption >= 0)
            ShowPage(nOption);
        SCOPED_TRACE(ActiveTemplate());
        std::map<QKeySequence, QString> mapKeys;
        for (QPushButton* pButton : m_pSheet->findChildren<QPushButton*>()) {
            const QKeySequence key = QKeySequence::mnemonic(pButton->text());
            if (!pButton->isVisible() || key.isEmpty())
                continue;
            const auto [it, bNew] = mapKeys.emplace(key, pButton->text());
            EXPECT_TRUE(bNew) << pButton->text().toStdString() << " and " << it->second.toStdString();
        }
        EXPECT_GE(mapKeys.size(), 4u);
    }
}

TEST_F(KeyboardAndReaderTest, OnTheMigrationPageAltBIsBackAndBrowseKeepsItsWords)
{
    ShowPage(OptionMigrateMailbox);
    ASSERT_EQ(ActiveTemplate(), 108);
    Activate();
    EXPECT_EQ(AccessibleText(Button(IdBrowseButton), QAccessible::Name), "Browse");

    Press(Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(m_dialogs.m_arrShown, std::vector<std::string>{"files: MailBox (*.qbx)|*.qbx||"});

    Press(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(ActiveTemplate(), 106);
}

// --- Names and descriptions ----------------------------------------------------

TEST_F(KeyboardAndReaderTest, EveryListTreeAndBarIsNamed)
{
    EXPECT_EQ(AccessibleText(OptionList(), QAccessible::Name), "Please select an Option");

    ShowPage(OptionCompact);
    EXPECT_EQ(AccessibleText(Control<QWidget>(IdMailboxTree), QAccessible::Name), "Mailboxes");
    EXPECT_EQ(AccessibleText(Control<QWidget>(IdProcessProgress), QAccessible::Name), "Progress");

    ShowPage(OptionMigrateMailbox);
    EXPECT_EQ(AccessibleText(Control<QWidget>(IdChosenFileList), QAccessible::Name), "Chosen files");
    EXPECT_EQ(AccessibleText(Control<QWidget>(IdMigrateProgress), QAccessible::Name), "Progress");
}

TEST_F(KeyboardAndReaderTest, AMailboxThatNeedsCompactionSaysSoInWords)
{
    m_inst.AddSizedMailbox("Inbox", CompactionThreshold + 1);
    m_inst.AddSizedMailbox("Sent", CompactionThreshold);
    ShowPage(OptionCompact);
    auto* pTree = Control<QWidget>(IdMailboxTree);
    QAccessibleInterface* pInbox = AccessibleItem(pTree, "Inbox");
    QAccessibleInterface* pSent = AccessibleItem(pTree, "Sent");
    ASSERT_NE(pInbox, nullptr);
    ASSERT_NE(pSent, nullptr);
    EXPECT_EQ(pInbox->text(QAccessible::Description), "needs compaction");
    EXPECT_EQ(pSent->text(QAccessible::Description), "");

    // Other options mark nothing, and describe nothing.
    ShowPage(OptionBackup);
    pInbox = AccessibleItem(Control<QWidget>(IdMailboxTree), "Inbox");
    ASSERT_NE(pInbox, nullptr);
    EXPECT_EQ(pInbox->text(QAccessible::Description), "");
}

TEST_F(KeyboardAndReaderTest, ANameTheTreeCutsOffShowsInFullAsATooltip)
{
    const std::string strLong = "A mailbox whose name is far longer than the tree is wide " + std::string(40, 'x');
    m_inst.AddMailbox(strLong, 1);
    m_inst.AddMailbox("Inbox", 1);
    ShowPage(OptionBackup);
    auto& tree = *Control<CCheckTreeCtrl>(IdMailboxTree);
    QApplication::processEvents();
    tree.scrollToTop();
    tree.horizontalScrollBar()->setValue(0);

    // A short name first: a tooltip once shown fades out only later.
    for (const auto& [strName, bTip] : {std::pair{std::string("Inbox"), false}, std::pair{strLong, true}}) {
        SCOPED_TRACE(strName);
        QTreeWidgetItem* pItem =
            tree.findItems(QString::fromStdString(strName), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_NE(pItem, nullptr);
        QToolTip::hideText();
        const QRect rcItem = tree.visualItemRect(pItem);
        const QPoint pt(rcItem.left() + 10, rcItem.center().y());
        QHelpEvent help(QEvent::ToolTip, pt, tree.viewport()->mapToGlobal(pt));
        QApplication::sendEvent(tree.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), bTip);
        if (bTip) {
            EXPECT_EQ(QToolTip::text().toStdString(), strName);
        }
    }
    QToolTip::hideText();
}

// --- The window on the screen ----------------------------------------------

TEST_F(KeyboardAndReaderTest, TheWindowFitsSmallScreensAndGrowsItsTreeOnLargeOnes)
{
    ShowPage(OptionCompact);
    const QSize sizeNatural = m_pSheet->size();
    auto* pTree = Control<QWidget>(IdMailboxTree);
    auto* pProcess = Button(IdProcessButton);
    const QRect rcTree = pTree->geometry();
    const QRect rcProcess = pProcess->geometry();
    EXPECT_LT(m_pSheet->minimumSize().width(), sizeNatural.width());
    EXPECT_LT(m_pSheet->minimumSize().height(), sizeNatural.height());
    EXPECT_GT(m_pSheet->maximumSize().width(), sizeNatural.width());

    // A screen with room to spare keeps the layout's own size.
    m_pSheet->FitToScreen(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(m_pSheet->size(), sizeNatural);

    // Larger: the tree takes the room, the buttons beside it and below
    // move along.
    const QPoint ptHelpToCorner = QPoint(sizeNatural.width(), sizeNatural.height()) - Button(IdSheetHelp)->pos();
    m_pSheet->resize(sizeNatural + QSize(100, 60));
    EXPECT_EQ(pTree->size(), rcTree.size() + QSize(100, 60));
    EXPECT_EQ(pProcess->pos(), rcProcess.topLeft() + QPoint(100, 0));
    EXPECT_EQ(QPoint(m_pSheet->width(), m_pSheet->height()) - Button(IdSheetHelp)->pos(), ptHelpToCorner);

    // Screens smaller than the layout: 1024x768 at scale 2 under a panel,
    // and one too small even for the minimum. Everything stays inside the
    // window and clear of the divider.
    for (const QRect& rcScreen : {QRect(0, 0, 512, 384 - 28), QRect(0, 0, 400, 300)}) {
        SCOPED_TRACE(rcScreen.height());
        m_pSheet->FitToScreen(rcScreen);
        if (rcScreen.size().expandedTo(m_pSheet->minimumSize()) == rcScreen.size()) {
            // With room left for the window's title bar.
            EXPECT_LE(m_pSheet->width(), rcScreen.width());
            EXPECT_LT(m_pSheet->height(), rcScreen.height());
        } else {
            EXPECT_EQ(m_pSheet->size(), m_pSheet->minimumSize());
        }
        const int nDividerTop = Control<QFrame>(IdSheetDivider)->y();
        for (int nPage = 0; nPage < m_pSheet->GetPageCount(); ++nPage) {
            CWizardPage* pPage = m_pSheet->GetPage(nPage);
            SCOPED_TRACE(pPage->GetTemplateId());
            EXPECT_LE(pPage->geometry().bottom(), nDividerTop);
            EXPECT_LE(pPage->geometry().right(), m_pSheet->width());
            for (QWidget* pControl : pPage->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                SCOPED_TRACE(pControl->objectName().toStdString());
                EXPECT_TRUE(pPage->rect().contains(pControl->geometry()))
                    << pControl->geometry().x() << "," << pControl->geometry().y() << " " << pControl->width() << "x"
                    << pControl->height() << " in " << pPage->width() << "x" << pPage->height();
            }
        }
        for (int nId : {IdSheetBack, IdSheetNext, IdSheetFinish, IdSheetCancel, IdSheetHelp}) {
            SCOPED_TRACE(nId);
            EXPECT_TRUE(m_pSheet->rect().contains(Button(nId)->geometry()));
            EXPECT_GT(Button(nId)->y(), nDividerTop);
        }
    }
}

// --- Help -----------------------------------------------------------------------

TEST_F(KeyboardAndReaderTest, HelpThatCannotBeShownSaysWhereThePageIs)
{
    const std::string strPage = m_inst.ProgramDir() + "Pelloquin.htm";
    // No page at all.
    Click(IdSheetHelp);
    EXPECT_EQ(m_dialogs.m_arrShown,
              std::vector<std::string>{"framework: The help page is missing. It belongs at " + strPage});

    // A page, but no program to show it (the help file is no use then).
    m_inst.m_dir.WriteFile("program/Helvion.chm", "ITSF");
    m_inst.m_dir.WriteFile("program/Pelloquin.htm", "<html></html>");
    m_pDesktop = std::make_unique<CPosixDesktopServices>(m_inst.m_dir.Path("no-such-opener"));
    StartWizard();
    m_dialogs.m_arrShown.clear();
    Click(IdSheetHelp);
    EXPECT_EQ(
        m_dialogs.m_arrShown,
        std::vector<std::string>{"framework: No program to show the help was found.\nThe help page is " + strPage});
    EXPECT_TRUE(m_pSheet->isVisible());
}

// An opener that is there tells whether it found a program for the page only
// by how it ends: failing at once means nothing was shown.
TEST_F(KeyboardAndReaderTest, HelpSaysWhereThePageIsWhenTheOpenerFindsNoViewer)
{
    const std::string strPage = m_inst.ProgramDir() + "Pelloquin.htm";
    m_inst.m_dir.WriteFile("program/Pelloquin.htm", "<html></html>");
    const std::string strNoViewer = "framework: No program to show the help was found.\nThe help page is " + strPage;
    const struct {
        const char* pszScript;
        bool bShown;
    } arrCases[] = {
        {"exit 3", false},                  // no program for the file
        {"kill -KILL $$", false},           // the opener died
        {"exit 0", true},                   // handed to a program that runs on its own
        {"exec sleep 5", true},             // became the program showing the page
        {"echo \"$1\" > \"$0.got\"", true}, // the page is what it is handed
    };
    for (const auto& test : arrCases) {
        SCOPED_TRACE(test.pszScript);
        const std::string strOpener = m_inst.m_dir.Path("opener");
        ::unlink(strOpener.c_str());
        m_inst.m_dir.WriteFile("opener", std::string("#!/bin/sh\n") + test.pszScript + "\n");
        ASSERT_EQ(::chmod(strOpener.c_str(), 0700), 0);
        m_pDesktop = std::make_unique<CPosixDesktopServices>(strOpener);
        StartWizard();
        m_dialogs.m_arrShown.clear();
        Click(IdSheetHelp);
        EXPECT_EQ(m_dialogs.m_arrShown,
                  test.bShown ? std::vector<std::string>{} : std::vector<std::string>{strNoViewer});
    }
    EXPECT_EQ(ReadWholeFile(m_inst.m_dir.Path("opener.got")), strPage + "\n");
}

// --- The progress bar at a run's end -------------------------------------------

TEST_F(KeyboardAndReaderTest, TheBarIsFullOnlyAfterARunThatDidAllItsWorkAndEmptyOnTheNextVisit)
{
    const std::vector<SampleMessage> arrMessages = {{"First", false}, {"Spam", true}, {"Second", false}};
    m_inst.AddMailbox("Inbox", arrMessages);
    m_inst.AddMailbox("Sent", arrMessages);
    m_inst.AddMailbox("Broken", arrMessages);
    m_inst.WriteWorkFile("Broken.qbx", ReadWholeFile(m_inst.Base("Broken") + ".qbx") + "stray bytes no record names");
    ShowPage(OptionCompact);
    auto& page = *static_cast<CProcessPage*>(m_pSheet->GetActivePage());
    auto* pBar = Control<CProgressCtrl>(IdProcessProgress);
    const auto check = [&](const std::string& strRelative, bool bChecked) {
        for (const auto& [item, strBase] : page.GetItemPaths()) {
            if (strBase == m_inst.Base(strRelative))
                Control<CCheckTreeCtrl>(IdMailboxTree)->SetCheck(item, bChecked);
        }
    };

    // A run that did not do all it was asked shows how many of the checked
    // mailboxes it did.
    const struct {
        const char* pszName;
        std::vector<std::string> arrChecked;
        bool bAbort;
        int nValue;
        int nMaximum;
    } arrCases[] = {
        {"completed", {"Inbox"}, false, 1, 1},
        {"nothing checked", {}, false, 0, 1},
        {"a mailbox failed", {"Sent", "Broken"}, false, 1, 2},
        {"aborted", {"Inbox", "Sent"}, true, 0, 2},
        {"completed again", {"Sent"}, false, 1, 1},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        for (const char* pszName : {"Inbox", "Sent", "Broken"})
            check(pszName, false);
        for (const std::string& strName : c.arrChecked)
            check(strName, true);
        if (c.bAbort)
            DuringRun([] { return true; }, [&] { Click(IdAbortButton); });
        Click(IdProcessButton);
        // Compared as fractions: the bar keeps its own range.
        EXPECT_EQ(static_cast<double>(pBar->value()) / pBar->maximum(), static_cast<double>(c.nValue) / c.nMaximum)
            << pBar->value() << " of " << pBar->maximum();
    }

    check("Inbox", true);
    Click(IdProcessButton);
    ASSERT_EQ(pBar->value(), pBar->maximum());
    Click(IdSheetBack);
    Click(IdSheetNext);
    EXPECT_EQ(pBar->value(), 0);
}
