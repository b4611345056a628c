// Where Next and Back lead from each page, which wizard buttons each page
// offers, and what the welcome page shows and stores.
#include "WizardTestSupport.h"

#include "ui/HyperLink.h"
#include "ui/PictureCtrl.h"
#include "ui/ProcessPage.h"
#include "ui/StartPage.h"

#include <QListWidget>

using namespace WizardTest;

class PageFlowTest : public CWizardTest {};

TEST_F(PageFlowTest, WelcomePageListsTheSixOptionsWithCompactSelected)
{
    auto* pLabel = Control<CHyperLink>(IdOptionLabel);
    ASSERT_NE(pLabel, nullptr);
    EXPECT_EQ(pLabel->text().toStdString(), "Please select an Option");
    EXPECT_TRUE(pLabel->IsFontBold());

    auto* pList = Control<QListWidget>(IdOptionList);
    ASSERT_NE(pList, nullptr);
    std::vector<std::string> arrRows;
    for (int i = 0; i < pList->count(); ++i) {
        arrRows.push_back(pList->item(i)->text().toStdString());
        // Each row carries its option number as item data, equal to the row's index here. Other
        // tests read the chosen option from this data instead of from the row.
        EXPECT_EQ(pList->item(i)->data(Qt::UserRole).toInt(), i);
    }
    EXPECT_EQ(arrRows, (std::vector<std::string>{"Compact Mailbox", "Backup Mailbox", "Repair Mailbox",
                                                  "Clean/Backup Mailbox", "Migrate MailBox", "Migrate Template"}));
    // Row 0 is the compact option, so Next is usable without any choice by the user.
    EXPECT_EQ(pList->currentRow(), 0);
    EXPECT_EQ(WizardButtons(), "-N-C");
}

TEST_F(PageFlowTest, SelectingARowStoresItsOptionAtOnce)
{
    SelectOption(OptionMigrateMailbox);
    // The option is stored by the selection itself, before Next is clicked; the page has not
    // changed yet.
    EXPECT_EQ(m_pApp->m_nOption, OptionMigrateMailbox);
    EXPECT_EQ(ActiveTemplate(), 106);
}

TEST_F(PageFlowTest, NextWithoutAChoiceCompacts)
{
    // No row is selected first, so this relies on the compact option being preset both in the list
    // and in m_nOption.
    Click(IdSheetNext);
    EXPECT_EQ(ActiveTemplate(), 107);
    EXPECT_EQ(m_pApp->m_nOption, OptionCompact);
    EXPECT_EQ(Button(IdProcessButton)->text().toStdString(), "Compact MailBox");
}

// The parameter is a pair: the option to select, then the template number of the page Next must
// open for it.
class OptionFlowTest : public CWizardTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(OptionFlowTest, NextLeadsToTheOptionsPageAndBackReturnsToTheWelcomePage)
{
    const auto [nOption, nPage] = GetParam();
    SelectOption(nOption);
    Click(IdSheetNext);
    EXPECT_EQ(ActiveTemplate(), nPage);
    EXPECT_EQ(m_pApp->m_nOption, nOption);
    EXPECT_EQ(WizardButtons(), "B-FC");

    Click(IdSheetBack);
    EXPECT_EQ(ActiveTemplate(), 106);
    EXPECT_EQ(WizardButtons(), "-N-C");
    // Back must keep the user's choice in the list as well as in the application, or the two would
    // disagree on the next visit.
    EXPECT_EQ(Control<QListWidget>(IdOptionList)->currentItem()->data(Qt::UserRole).toInt(), nOption);
    EXPECT_EQ(m_pApp->m_nOption, nOption);
}

// The four maintenance options share page 107 and the two migrations share page 108.
INSTANTIATE_TEST_SUITE_P(EveryOption, OptionFlowTest,
                         testing::Values(std::pair{OptionCompact, 107}, std::pair{OptionBackup, 107},
                                         std::pair{OptionRepair, 107}, std::pair{OptionCleanBackup, 107},
                                         std::pair{OptionMigrateMailbox, 108}, std::pair{OptionMigrateTemplate, 108}));

// Next has to work out its target on each click. A target remembered from the first pass would
// lead to 108 again, although Repair belongs on 107.
TEST_F(PageFlowTest, BackFromMigrationThenRepairLeadsToTheProcessingPage)
{
    SelectOption(OptionMigrateTemplate);
    Click(IdSheetNext);
    ASSERT_EQ(ActiveTemplate(), 108);
    Click(IdSheetBack);
    ASSERT_EQ(ActiveTemplate(), 106);
    SelectOption(OptionRepair);
    Click(IdSheetNext);
    EXPECT_EQ(ActiveTemplate(), 107);
    EXPECT_EQ(m_pApp->m_nOption, OptionRepair);
    EXPECT_EQ(Button(IdProcessButton)->text().toStdString(), "Repair MailBox");
    EXPECT_EQ(m_pSheet->GetHeader()->GetTitle().toStdString(), "Process MailBox");
}

TEST_F(PageFlowTest, NextIsNeverUsableOnTheLaterPages)
{
    for (int nOption : {OptionBackup, OptionMigrateMailbox}) {
        SelectOption(nOption);
        Click(IdSheetNext);
        const int nPage = ActiveTemplate();
        // This second click on Next must have no effect, so the page number noted before it still
        // holds.
        Click(IdSheetNext);
        EXPECT_EQ(ActiveTemplate(), nPage);
        // Returns to the welcome page, where the next pass can select its option.
        Click(IdSheetBack);
    }
}
