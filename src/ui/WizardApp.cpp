/*
 * Gathers the services the wizard's pages share, builds the three-page sheet and runs it modally,
 * and lets long runs process pending events. The constructor starts from the process's own
 * services and replaces those the caller supplied. Supplied services are held as plain pointers,
 * so they must outlive this object. InitInstance settles the working directory before it creates
 * the sheet, so the pages are built with it in place.
 */
#include "ui/WizardApp.h"

#include "maintenance/HelperLibrary.h"
#include "platform/DesktopServices.h"
#include "platform/Env.h"
#include "platform/SystemServices.h"
#include "ui/JxPropertySheet.h"
#include "ui/MigrateTemplatePage.h"
#include "ui/ModalDialogs.h"
#include "ui/ProcessPage.h"
#include "ui/StartPage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {

std::string WithTrailingSeparator(std::string strFolder)
{
    // An empty folder stays empty; adding the separator would turn it into "/", the root.
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

} // namespace

CWizardApp::CWizardApp(WizardServices services)
    : m_strModuleFolder(WithTrailingSeparator(services.strModuleFolder.empty() ? CAppContext::GetModuleFolder()
                                                                               : services.strModuleFolder)),
      m_pDialogs(services.pDialogs),
      m_pDesktop(services.pDesktop ? services.pDesktop : CDesktopServices::Default()),
      m_pSystem(std::make_unique<CSystemServices>()),
      m_services(m_pSystem->Get())
{
    if (services.pHost)
        m_services.pHost = services.pHost;
    if (services.pRegistry)
        m_services.pRegistry = services.pRegistry;
    if (services.pEnv)
        m_services.pEnv = services.pEnv;
    // Comes after the replacements above, so that the dialogs made here get the environment
    // finally chosen.
    if (!m_pDialogs) {
        m_pOwnDialogs = std::make_unique<CModalDialogs>(m_services.pEnv);
        m_pDialogs = m_pOwnDialogs.get();
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
}

CWizardApp::~CWizardApp() = default;

std::string CWizardApp::GetModuleFolder() const
{
    return m_strModuleFolder;
}

bool CWizardApp::InitInstance()
{
    // The helper stays loaded until the wizard's windows are gone.
    CHelperLibrary helper(m_strModuleFolder);
    m_strWorkingDir = helper.QueryWorkingDirectory();
    // A relative folder would be taken from wherever the wizard was started:
    // it is no working directory.
    if (!m_strWorkingDir.empty() && m_strWorkingDir[0] != '/')
        m_strWorkingDir.clear();
    std::unique_ptr<CJxPropertySheet> pSheet = CreateWizard();
    pSheet->exec();
    pSheet.reset();
    return false;
}

std::unique_ptr<CJxPropertySheet> CWizardApp::CreateWizard()
{
    auto pSheet = std::make_unique<CJxPropertySheet>(SheetCaption, *m_pDesktop, *m_pDialogs, m_strModuleFolder);
    // The order counts: Next on the start page leads to the following page for the maintenance
    // runs, so the processing page must come second.
    pSheet->AddPage(new CStartPage(*this), StartPageTitle, std::string(), false);
    pSheet->AddPage(new CProcessPage(*this), ProcessPageTitle, std::string(), false);
    pSheet->AddPage(new CMigrateTemplatePage(*this), MigratePageTitle, std::string(), false);
    return pSheet;
}

bool CWizardApp::PumpMessages()
{
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
    if (!pDispatcher)
        return false;
    // Without the flag to wait for more events this returns instead of blocking. The dispatcher is
    // called directly because it reports whether anything was handled, which
    // QCoreApplication::processEvents does not.
    const bool bHandled = pDispatcher->processEvents(QEventLoop::AllEvents);
    if (bHandled)
        m_services.pEnv->SleepMillis(PumpRestMillis);
    return bHandled;
}
