// The wizard's first page: the six things the wizard can do, one of which
// the user picks. The pick is the application's option from the moment it
// is selected; Next leads to the processing page for the four maintenance
// runs and to the migration page for the two migrations. User-interface
// thread only.
#pragma once

#include "maintenance/AppContext.h"
#include "ui/WizardPage.h"

class CHyperLink;
class CWizardApp;
class QListWidget;

inline constexpr const char* StartPageTitle = "Welcome Page";
inline constexpr int StartPageWidthUnits = 164;
inline constexpr int StartPageHeightUnits = 130;

inline constexpr int IdOptionLabel = 1014;
inline constexpr int IdOptionList = 1001;
inline constexpr const char* OptionLabelText = "Please select an Option";

struct OptionRow {
    const char* pszText;
    WizardOption nOption;
};
// The list's rows, in this order, one to a line.
// clang-format off
inline constexpr OptionRow OptionRows[] = {
    {"Compact Mailbox", OptionCompact},
    {"Backup Mailbox", OptionBackup},
    {"Repair Mailbox", OptionRepair},
    {"Clean/Backup Mailbox", OptionCleanBackup},
    {"Migrate MailBox", OptionMigrateMailbox},
    {"Migrate Template", OptionMigrateTemplate},
};
// clang-format on

class CStartPage : public CWizardPage {
    Q_OBJECT

public:
    explicit CStartPage(CWizardApp& app, QWidget* pParent = nullptr);

    // Only Next is usable on this page.
    bool OnSetActive() override;
    // Stores the selected row's option (not that of the row the focus is
    // on); the migration page for the two migrations, else the next page in
    // order (the processing page).
    int OnWizardNext() override;

protected:
    // Fills the list and selects its first row; the label turns bold.
    void OnInitDialog() override;

private:
    // The selected row's option becomes the application's, and the row the
    // focus is on.
    void OnSelChange();
    // Selects the row of the application's option, and puts the focus row
    // on it.
    void ShowChosenRow();

    CWizardApp* m_pApp;
    CHyperLink* m_pOptionLabel;
    QListWidget* m_pOptionList;
};
