// The four maintenance operations, and the one name each goes by on the
// command line and in the run log.
#pragma once

#include <optional>

enum class MaintenanceOperation {
    Compact,
    Backup,
    Repair,
    // Copies each mailbox into the user folders' backup folder, then empties
    // it.
    CleanBackup,
};

// The operation the welcome page's WizardOption nOption starts; none for the
// migrations.
std::optional<MaintenanceOperation> OperationOfOption(int nOption);
int OptionOfOperation(MaintenanceOperation operation);

// "compact", "backup", "repair", "clean".
const char* OperationName(MaintenanceOperation operation);
