// The application object: what it shares with the pages, the program's
// folder, its title and the pump that long runs call.
#include "WizardTestSupport.h"

#include "platform/EnvWrapper.h"
#include "platform/ProgramPath.h"
#include "ui/ModalDialogs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QApplication>
#include <QMetaObject>

namespace {

// Counts the pump's rests instead of taking them.
class CRestCountingEnv : public CEnvWrapper {
public:
    CRestCountingEnv() : CEnvWrapper(CEnv::Default()) {}
    // Nothing sleeps here: the requested time is only added up, so a test can check the exact
    // total without waiting for it.
    void SleepMillis(unsigned nMillis) override { m_nRested += nMillis; }
    unsigned m_nRested = 0;
};

void DrainEvents()
{
    // processEvents returns true while it found something to handle and does not wait for more, so
    // the loop ends at the first empty pass. An event that kept posting itself would keep it
    // going.
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents)) {
    }
}

} // namespace

TEST(WizardApp, TitleUserFoldersAndProgramFolder)
{
    WizardTest::CScriptedDialogs dialogs;
    WizardServices services;
    services.pDialogs = &dialogs;
    services.strModuleFolder = "/opt/zarvell";
    CWizardApp app(services);
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "WizardPelloquin");
    EXPECT_EQ(app.GetModuleFolder(), "/opt/zarvell/");
    EXPECT_EQ(app.m_nOption, OptionCompact);
    // Without a working directory the user folders are the bare name.
    EXPECT_EQ(app.GetUserFoldersDirectory(), "UserFolders/");
    app.m_strWorkingDir = "/home/me/Zarvell/";
    EXPECT_EQ(app.GetUserFoldersDirectory(), "/home/me/Zarvell/UserFolders/");
}

TEST(WizardApp, ProgramFolderDefaultsToTheRunningProgramsOwn)
{
    WizardTest::CScriptedDialogs dialogs;
    WizardServices services;
    services.pDialogs = &dialogs;
    std::string strProgram = GetProgramPath();
    CWizardApp app(services);
    // Adding one keeps the slash: for "/usr/bin/prog" the expected folder is "/usr/bin/".
    EXPECT_EQ(app.GetModuleFolder(), strProgram.substr(0, strProgram.rfind('/') + 1));
}

TEST(WizardApp, PumpHandlesWhatIsPendingAndRestsOnlyThen)
{
    CRestCountingEnv env;
    WizardTest::CScriptedDialogs dialogs;
    WizardServices services;
    services.pDialogs = &dialogs;
    services.pEnv = &env;
    CWizardApp app(services);
    // Events still queued from before would make the first pump below report work and take a rest,
    // so the queue is emptied first.
    DrainEvents();

    EXPECT_FALSE(app.PumpMessages());
    EXPECT_EQ(env.m_nRested, 0u) << "an empty queue must cost nothing";

    int nDelivered = 0;
    // A queued call waits in the event queue even on the same thread, so nDelivered stays 0 until
    // the pump runs.
    QMetaObject::invokeMethod(qApp, [&] { ++nDelivered; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { ++nDelivered; }, Qt::QueuedConnection);
    EXPECT_TRUE(app.PumpMessages());
    EXPECT_EQ(nDelivered, 2);
    // Two calls were delivered but the rest was taken once: it is counted per pump, not per event.
    EXPECT_EQ(env.m_nRested, PumpRestMillis);
}

TEST(ModalDialogs, FilterPairsBecomeTheFileDialogsNameFilters)
{
    // Descriptions and patterns alternate between the bars. "Mailboxes|*.qbx" gets its pattern
    // added in brackets, while "MailBox (*.qbx)|*.qbx" already shows it and stays as it is.
    // Several pairs are joined with ";;", the separator Qt expects.
    const std::pair<const char*, const char*> arrCases[] = {
        {"MailBox (*.qbx)|*.qbx||", "MailBox (*.qbx)"},
        {"MailBox (*.qtf)|*.qtf||", "MailBox (*.qtf)"},
        {"Mailboxes|*.qbx|All Files (*.*)|*.*||", "Mailboxes (*.qbx);;All Files (*.*)"},
        {"", ""},
    };
    for (const auto& [pszFilter, pszNameFilters] : arrCases)
        EXPECT_EQ(CModalDialogs::ToNameFilters(pszFilter).toStdString(), pszNameFilters) << pszFilter;
}
