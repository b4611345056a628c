// The wizard sheet: its layout under the header, the header's title and the
// window text on every page, the keys it leaves alone, Help, and Zarvell
// started again when the wizard is left.
#include "WizardTestSupport.h"

#include "ui/DialogUnits.h"
#include "ui/HyperLink.h"
#include "ui/MigrateTemplatePage.h"
#include "ui/PictureCtrl.h"
#include "ui/ProcessPage.h"
#include "ui/StartPage.h"

#include <QFrame>
#include <QTest>

#include <filesystem>

using namespace WizardTest;

namespace {

constexpr const char* HostLog = "zvl.log";

} // namespace

class SheetTest : public CWizardTest {
protected:
    // Where the standard sheet would put things, in pixels.
    int StandardDividerTop() const
    {
        // The sum is built in dialog units and converted once, so rounding to whole pixels happens
        // a single time. The sheet's own font gives the scale.
        return CDialogUnits(m_pSheet->font()).ToPixelsY(SheetMarginUnits + ProcessPageHeightUnits + SheetMarginUnits);
    }
    int StandardButtonTop() const
    {
        // One margin below the divider. That makes three margins above the buttons in all, the
        // same count StandardHeight() uses before it adds the button and the bottom margin.
        return CDialogUnits(m_pSheet->font())
            .ToPixelsY(SheetMarginUnits + ProcessPageHeightUnits + 2 * SheetMarginUnits);
    }
    int StandardHeight() const
    {
        return CDialogUnits(m_pSheet->font())
            .ToPixelsY(ProcessPageHeightUnits + 3 * SheetMarginUnits + SheetButtonHeightUnits + SheetMarginUnits);
    }

    void ExpectLaidOutUnderHeader(const char* pszTitle)
    {
        SCOPED_TRACE(pszTitle);
        EXPECT_EQ(m_pSheet->GetHeader()->GetTitle().toStdString(), pszTitle);
        EXPECT_EQ(m_pSheet->windowTitle().toStdString(), "Mailbox Utility");
        // The page starts right below the 32 pixels the header takes up, with no top margin, while
        // its left margin stays the standard one.
        EXPECT_EQ(m_pSheet->GetActivePage()->y(), 32);
        EXPECT_EQ(m_pSheet->GetActivePage()->x(), CDialogUnits(m_pSheet->font()).ToPixelsX(SheetMarginUnits));
        EXPECT_TRUE(m_pSheet->GetActivePage()->isVisible());
    }
};

TEST_F(SheetTest, HeaderSeparatorPageAndButtonsSitWhereTheHeaderPutsThem)
{
    CPictureCtrl* pHeader = m_pSheet->GetHeader();
    ASSERT_NE(pHeader, nullptr);
    // The picture is 30 pixels high but GetHeaderHeight() gives 32, so the page begins two pixels
    // below the picture.
    EXPECT_EQ(pHeader->geometry(), QRect(0, 0, m_pSheet->width(), 30));
    EXPECT_TRUE(pHeader->HasPicture());
    EXPECT_FALSE(m_pSheet->GetBand()->isVisible());
    EXPECT_EQ(m_pSheet->GetHeaderHeight(), 32);

    // Height, divider and buttons all differ by the same 72 pixels, so the distances among them
    // stay those of the standard sheet.
    EXPECT_EQ(m_pSheet->height(), StandardHeight() + 72);
    EXPECT_EQ(Control<QFrame>(IdSheetDivider)->y(), StandardDividerTop() + 72);
    for (int nId : {IdSheetBack, IdSheetNext, IdSheetFinish, IdSheetCancel, IdSheetHelp}) {
        SCOPED_TRACE(nId);
        EXPECT_EQ(Button(nId)->y(), StandardButtonTop() + 72);
        EXPECT_TRUE(Button(nId)->isVisible());
    }
    ExpectLaidOutUnderHeader("Welcome Page");
}

TEST_F(SheetTest, ControlsAreNamedByTheirIdentifiersAndRead)
{
    // The numbers are spelled out instead of taken from the IdSheet constants, so renumbering a
    // constant fails here.
    const std::pair<int, const char*> arrButtons[] = {
        {12323, "< &Back"}, {12324, "&Next >"}, {12325, "&Finish"}, {2, "Cancel"}, {9, "&Help"}};
    for (const auto& [nId, pszText] : arrButtons) {
        ASSERT_NE(Button(nId), nullptr) << nId;
        EXPECT_EQ(Button(nId)->text().toStdString(), pszText);
    }
    ASSERT_NE(Control<QFrame>(12326), nullptr);
    // findChild() goes by object name, so a page is found only if its name is its template number
    // in decimal.
    EXPECT_NE(m_pSheet->findChild<CWizardPage*>("106"), nullptr);
    EXPECT_NE(m_pSheet->findChild<CWizardPage*>("107"), nullptr);
    EXPECT_NE(m_pSheet->findChild<CWizardPage*>("108"), nullptr);
}

TEST_F(SheetTest, EveryPageChangeRetitlesTheHeaderAndKeepsTheLayout)
{
    const struct {
        int nOption;
        const char* pszTitle;
    } arrCases[] = {
        {OptionCompact, "Process MailBox"},
        {OptionCleanBackup, "Process MailBox"},
        {OptionMigrateMailbox, "Migrate MailBox / Template"},
        {OptionMigrateTemplate, "Migrate MailBox / Template"},
    };
    // Taken before the first page change. If a change shifted the layout for the header a second
    // time, the sheet's height or the Next button would drift from these values.
    const int nHeight = m_pSheet->height();
    const int nNextTop = Button(IdSheetNext)->y();
    for (const auto& testCase : arrCases) {
        SelectOption(testCase.nOption);
        Click(IdSheetNext);
        ExpectLaidOutUnderHeader(testCase.pszTitle);
        Click(IdSheetBack);
        ExpectLaidOutUnderHeader("Welcome Page");
        EXPECT_EQ(m_pSheet->height(), nHeight);
        EXPECT_EQ(Button(IdSheetNext)->y(), nNextTop);
    }
}

TEST_F(SheetTest, CtrlTabNeverChangesThePage)
{
    QTest::keyClick(m_pSheet->focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ActiveTemplate(), 106);
    Click(IdSheetNext);
    QTest::keyClick(m_pSheet->focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(m_pSheet->focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ActiveTemplate(), 107);
}

TEST_F(SheetTest, EnterOnTheWelcomePageIsNext)
{
    QTest::keyClick(m_pSheet->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(ActiveTemplate(), 107);
}

TEST_F(SheetTest, HelpOpensTheHelpFileFromTheProgramsFolder)
{
    m_inst.m_dir.WriteFile("program/Helvion.chm", "ITSF");
    m_inst.m_dir.WriteFile("program/Pelloquin.htm", "<html></html>");
    // With both files present the .chm is taken. Comparing the whole list would also show the
    // other file being opened.
    Click(IdSheetHelp);
    EXPECT_EQ(m_inst.LoggedLines(OpenerLog, 1), std::vector<std::string>{"opener " + m_inst.ProgramDir() + "Helvion.chm"});
    EXPECT_TRUE(m_pSheet->isVisible());
}

TEST_F(SheetTest, HelpWithoutTheHelpFileOpensTheShippedTopicPage)
{
    m_inst.m_dir.WriteFile("program/Pelloquin.htm", "<html></html>");
    Click(IdSheetHelp);
    EXPECT_EQ(m_inst.LoggedLines(OpenerLog, 1),
              std::vector<std::string>{"opener " + m_inst.ProgramDir() + "Pelloquin.htm"});
}

TEST_F(SheetTest, HelpWithAnEmptyPartOpensNothing)
{
    m_inst.m_dir.WriteFile("program/Helvion.chm", "ITSF");
    // A part made only of blanks counts as empty: first the folder, then the topic. The last call
    // has blanks around full parts and still opens the plain path, so blanks at the ends must not
    // reach the opener.
    m_pSheet->ShowHelp("  ", "Helvion.chm", "::/Pelloquin.htm");
    m_pSheet->ShowHelp(m_inst.ProgramDir(), "Helvion.chm", " \t");
    // The one line expected is the last call's; the ones above add none.
    m_pSheet->ShowHelp(" " + m_inst.ProgramDir(), "Helvion.chm ", "::/Pelloquin.htm");
    EXPECT_EQ(m_inst.LoggedLines(OpenerLog, 1), std::vector<std::string>{"opener " + m_inst.ProgramDir() + "Helvion.chm"});
}

// Each parameter pairs the button that leaves the wizard with the result code the dialog must then
// have.
class LeavingTest : public SheetTest,
                    public testing::WithParamInterface<std::pair<int, QDialog::DialogCode>> {};

TEST_P(LeavingTest, StartsZarvellFromTheProgramsFolderThenCloses)
{
    const auto [nButton, nResult] = GetParam();
    m_inst.AddLoggingProgram(m_inst.ProgramDir() + "ZVL", HostLog);
    // Moving about and asking for help do not start it.
    Click(IdSheetNext);
    Click(IdSheetBack);
    Click(IdSheetHelp);
    // Finish is reached through Next and then needs its own click. Cancel closes the sheet with
    // this first click, so no second one follows.
    Click(nButton == IdSheetFinish ? IdSheetNext : IdSheetCancel);
    if (nButton == IdSheetFinish)
        Click(IdSheetFinish);

    EXPECT_FALSE(m_pSheet->isVisible());
    EXPECT_EQ(m_pSheet->result(), nResult);
    // One line for the whole walk through the pages, with nothing after the space: a single start
    // without arguments.
    EXPECT_EQ(m_inst.LoggedLines(HostLog, 1), std::vector<std::string>{"ZVL "});
}

INSTANTIATE_TEST_SUITE_P(FinishAndCancel, LeavingTest,
                         testing::Values(std::pair{IdSheetFinish, QDialog::Accepted},
                                         std::pair{IdSheetCancel, QDialog::Rejected}));

TEST_F(SheetTest, WithoutAnExecutableZarvellItsWindowsProgramGoesToTheOpener)
{
    // This file is present but cannot be executed, so finding the name ZVL is not enough; ZVL.exe
    // is then handed to the opener.
    m_inst.m_dir.WriteFile("program/ZVL", "not executable");
    m_inst.m_dir.WriteFile("program/ZVL.exe", "MZ");
    Click(IdSheetCancel);
    EXPECT_FALSE(m_pSheet->isVisible());
    EXPECT_EQ(m_inst.LoggedLines(OpenerLog, 1), std::vector<std::string>{"opener " + m_inst.ProgramDir() + "ZVL.exe"});
}

TEST_F(SheetTest, EscapeIsCancelOnlyWhileCancelIsUsable)
{
    m_inst.AddLoggingProgram(m_inst.ProgramDir() + "ZVL", HostLog);
    // With Cancel disabled, both Escape and closing the window must leave the sheet open and start
    // nothing. The single log line at the end belongs to the second Escape.
    m_pSheet->EnableCancel(false);
    QTest::keyClick(m_pSheet.get(), Qt::Key_Escape);
    m_pSheet->close();
    EXPECT_TRUE(m_pSheet->isVisible());

    m_pSheet->EnableCancel(true);
    QTest::keyClick(m_pSheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_pSheet->isVisible());
    EXPECT_EQ(m_pSheet->result(), QDialog::Rejected);
    EXPECT_EQ(m_inst.LoggedLines(HostLog, 1), std::vector<std::string>{"ZVL "});
}
