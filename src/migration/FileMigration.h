// One migration of old files of one kind, begun once for a run and then
// handed the run's files one at a time: old mailboxes (CMailboxMigration) or
// old templates (CTemplateMigration). One exists only once Zarvell was found
// not running or was asked to close, so each file it is handed may change
// the installation. Neither needs a page: they report to a
// CMigrationObserver.
#pragma once

#include <string>

// The names the two migrations go by, on the command line and in the run log.
inline constexpr const char* MigrateMailboxesCommand = "migrate-mailboxes";
inline constexpr const char* MigrateTemplatesCommand = "migrate-templates";

enum class MigrationOutcome {
    // The new mailbox or template is in the installation.
    Migrated,
    // Refused or failed, for the result's reason; nothing of a new mailbox
    // or template is left behind.
    NotMigrated,
    // The user asked to stop while it was converted; nothing of a new
    // mailbox is left behind.
    Stopped,
};

// What became of one old file.
struct MigrationFileResult {
    MigrationOutcome outcome = MigrationOutcome::NotMigrated;
    // Why it was not migrated, one phrase as the user is told; "" when it was.
    std::string strReason;
    // Where the new mailbox or template went, when that is known; else "".
    std::string strNewPath;
};

class CFileMigration {
public:
    virtual ~CFileMigration() = default;

    // Migrates the old file strPath (a full path) into the installation;
    // what is left on disk is as the result says. Only the thread that began
    // the migration may call it, one file at a time.
    virtual MigrationFileResult MigrateFile(const std::string& strPath) = 0;
    // The working directory the run migrates into, read once when it began.
    virtual const std::string& GetWorkingDirectory() const = 0;
};
