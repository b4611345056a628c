// The state every page shares, independent of the user-interface toolkit:
// the host's working directory, the option picked on the welcome page, and
// the program's own folder. One instance lives for the whole program run.
// UI thread only; every page and run that holds a pointer to it must end
// before it does.
#pragma once

#include <string>

enum WizardOption {
    OptionCompact = 0,
    OptionBackup = 1,
    OptionRepair = 2,
    OptionCleanBackup = 3,
    OptionMigrateMailbox = 4,
    OptionMigrateTemplate = 5,
};

class CAppContext {
public:
    // The host's working directory, ending with the separator, or "".
    std::string m_strWorkingDir;
    int m_nOption = OptionCompact;

    std::string GetWorkingDirectory() const { return m_strWorkingDir; }
    // The working directory followed by "UserFolders/".
    std::string GetUserFoldersDirectory() const;
    // The running program's folder, ending with the separator, or "".
    static std::string GetModuleFolder();
};
