// Where a migration finds what lies outside the page or command that starts
// it: the program's folder and the services it reaches the system through.
// A plain value, copied freely on any thread.
#pragma once

#include "platform/Services.h"

#include <string>

struct MigrationSetup {
    // The program's folder: the converter library and "Pelloquin.ini" are
    // taken from here and nowhere else.
    std::string strModuleFolder;
    // The env, the host program's instances (for the guard) and the registry
    // templates are registered in; each must outlive the migration.
    Services services;
};

// strFolder as paths are built on it: ending with the separator. An unknown
// folder ("") stays unknown, so that no path is built on the folder the
// process happens to run in.
inline std::string MigrationFolder(std::string strFolder)
{
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}
