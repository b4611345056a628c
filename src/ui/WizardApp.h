// The wizard program's one application object: it asks the start-up helper
// library beside the program for Zarvell's working directory, runs the
// three-page wizard modally, and ends when the wizard closes. It keeps what
// every page shares (the working directory and the chosen option, from
// CAppContext), the services the pages reach the outside world through,
// and the pump that long runs call between units of work so the window
// stays live. All of it belongs to the user-interface thread.
#pragma once

#include "maintenance/AppContext.h"
#include "platform/Services.h"

#include <memory>
#include <string>

class CDesktopServices;
class CEnv;
class CHostProcesses;
class CJxPropertySheet;
class CRegistry;
class CSystemServices;
class CWizardDialogs;

// The program's title: the caption of every framework box.
inline constexpr const char* ApplicationTitle = "WizardPelloquin";
// How long the pump rests after it handled something, so that a run yields
// to a user who is working the window but runs at full speed otherwise.
inline constexpr unsigned PumpRestMillis = 10;

// What the wizard uses of the world outside it. Every member left empty
// means the real one.
struct WizardServices {
    // The program's folder, ending with the separator.
    std::string strModuleFolder;
    CWizardDialogs* pDialogs = nullptr;
    CDesktopServices* pDesktop = nullptr;
    CHostProcesses* pHost = nullptr;
    CRegistry* pRegistry = nullptr;
    CEnv* pEnv = nullptr;
};

class CWizardApp : public CAppContext {
public:
    // A QApplication must exist first.
    explicit CWizardApp(WizardServices services = {});
    ~CWizardApp();

    CWizardApp(const CWizardApp&) = delete;
    CWizardApp& operator=(const CWizardApp&) = delete;

    // The whole program run: the working directory from the helper library
    // (left "" without a message when the library or its entry point is
    // missing), then the wizard, modally, until Finish or Cancel closes it.
    // Returns false: nothing is left to run afterwards.
    bool InitInstance();

    // The sheet with its three pages, not yet shown; InitInstance runs it.
    std::unique_ptr<CJxPropertySheet> CreateWizard();

    // Handles what is pending in the event queue once and rests
    // PumpRestMillis when that was anything. True when something was
    // handled. Returns at once, without resting, when the queue is empty.
    bool PumpMessages();

    // The program's folder (as WizardServices names it), ending with the
    // separator, or "".
    std::string GetModuleFolder() const;

    CWizardDialogs& GetDialogs() const { return *m_pDialogs; }
    CDesktopServices& GetDesktop() const { return *m_pDesktop; }
    // What the runs are handed: the process's real services, with the host
    // table, registry and env that WizardServices named in their place.
    const Services& GetServices() const { return m_services; }
    CEnv* GetEnv() const { return m_services.pEnv; }

private:
    std::string m_strModuleFolder;
    std::unique_ptr<CWizardDialogs> m_pOwnDialogs;
    CWizardDialogs* m_pDialogs;
    CDesktopServices* m_pDesktop;
    std::unique_ptr<CSystemServices> m_pSystem;
    Services m_services;
};
