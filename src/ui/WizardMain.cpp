// WizardPelloquin: the maintenance wizard for Zarvell's mailboxes.
#include "ui/WizardApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CWizardApp app;
    app.InitInstance();
    return 0;
}
