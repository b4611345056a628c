// wizard_screenshots: renders the wizard's pages offscreen into PNG files
// for the documentation, on an installation given on the command line:
//   welcome.png               the welcome page
//   processing-compact.png    the processing page for Compact, before a run
//   processing-after-run.png  the same page after the compact has run
//   migration.png             the migration page after an older mailbox
//                             was migrated
// Usage: wizard_screenshots WORKDIR OLD_MAILBOX_FILE OUTPUT_FOLDER
// The compact and the migration really run on WORKDIR. Questions are
// answered as a user in a hurry would: no backup, close Zarvell.
#include "maintenance/FileSetRoutines.h"
#include "ui/JxPropertySheet.h"
#include "ui/MigrateTemplatePage.h"
#include "ui/ProcessPage.h"
#include "ui/StartPage.h"
#include "ui/WizardApp.h"
#include "ui/WizardDialogs.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

namespace {

class CAnsweringDialogs : public CWizardDialogs {
public:
    explicit CAnsweringDialogs(std::string strOldMailbox) : m_strOldMailbox(std::move(strOldMailbox)) {}

    void ShowFrameworkBox(const std::string& strText) override { std::fprintf(stderr, "%s\n", strText.c_str()); }
    bool AskYesNo(Question question, const std::string&) override { return question != Question::TakeBackup; }
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    bool ChooseFiles(const std::string&, std::vector<std::string>* pParts) override
    {
        *pParts = {m_strOldMailbox};
        return true;
    }
    bool BrowseForFolder(const std::string&, std::string*) override { return false; }

private:
    std::string m_strOldMailbox;
};

void Click(CJxPropertySheet& sheet, int nId)
{
    QPushButton* pButton = sheet.findChild<QPushButton*>(QString::number(nId));
    if (pButton)
        pButton->click();
}

bool Save(CJxPropertySheet& sheet, const QString& strFolder, const char* pszName)
{
    QApplication::processEvents();
    const QString strPath = strFolder + QLatin1Char('/') + QLatin1String(pszName);
    const bool bSaved = sheet.grab().save(strPath, "PNG");
    std::fprintf(stderr, "%s %s\n", bSaved ? "wrote" : "could not write", qPrintable(strPath));
    return bSaved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: wizard_screenshots WORKDIR OLD_MAILBOX_FILE OUTPUT_FOLDER\n");
        return 2;
    }
    CAnsweringDialogs dialogs(argv[2]);
    WizardServices services;
    services.pDialogs = &dialogs;
    CWizardApp app(services);
    app.m_strWorkingDir = argv[1];
    const QString strOutput = QString::fromLocal8Bit(argv[3]);

    std::unique_ptr<CJxPropertySheet> pSheet = app.CreateWizard();
    pSheet->show();
    bool bSaved = Save(*pSheet, strOutput, "welcome.png");
    Click(*pSheet, IdSheetNext);
    bSaved &= Save(*pSheet, strOutput, "processing-compact.png");
    Click(*pSheet, IdProcessButton);
    bSaved &= Save(*pSheet, strOutput, "processing-after-run.png");
    Click(*pSheet, IdSheetBack);
    if (auto* pList = pSheet->findChild<QListWidget*>(QString::number(IdOptionList)))
        pList->setCurrentRow(OptionMigrateMailbox);
    Click(*pSheet, IdSheetNext);
    Click(*pSheet, IdBrowseButton);
    bSaved &= Save(*pSheet, strOutput, "migration.png");
    return bSaved ? 0 : 1;
}
