/*
 * Translates between the welcome page's option numbers, the maintenance operations and their names
 * by plain switches, without any state. Not every option is an operation, so that direction may
 * give nothing, while each operation has an option and a name; going from an operation to its
 * option and back gives the same operation.
 */
#include "maintenance/MaintenanceOperation.h"

#include "maintenance/AppContext.h"

std::optional<MaintenanceOperation> OperationOfOption(int nOption)
{
    switch (nOption) {
    case OptionCompact:
        return MaintenanceOperation::Compact;
    case OptionBackup:
        return MaintenanceOperation::Backup;
    case OptionRepair:
        return MaintenanceOperation::Repair;
    case OptionCleanBackup:
        return MaintenanceOperation::CleanBackup;
    default:
        return std::nullopt;
    }
}

int OptionOfOperation(MaintenanceOperation operation)
{
    switch (operation) {
    case MaintenanceOperation::Backup:
        return OptionBackup;
    case MaintenanceOperation::Repair:
        return OptionRepair;
    case MaintenanceOperation::CleanBackup:
        return OptionCleanBackup;
    case MaintenanceOperation::Compact:
        break;
    }
    // Compact breaks out of the switch to here, and so would a value outside the enumeration.
    return OptionCompact;
}

const char* OperationName(MaintenanceOperation operation)
{
    switch (operation) {
    case MaintenanceOperation::Backup:
        return "backup";
    case MaintenanceOperation::Repair:
        return "repair";
    case MaintenanceOperation::CleanBackup:
        return "clean";
    case MaintenanceOperation::Compact:
        break;
    }
    return "compact";
}
