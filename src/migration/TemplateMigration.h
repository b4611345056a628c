// The migration of old templates, page-free: begun once for a run (Zarvell
// closed, the working directory read), then handed one old template at a
// time, which CTemplateMigrator moves into the working directory and
// registers. A request to stop does not end a template early: each is
// small, and a run's caller decides whether to hand over the next.
//
// Only the thread that began the run may use it.
#pragma once

#include "migration/FileMigration.h"
#include "migration/MigrationObserver.h"
#include "migration/MigrationSetup.h"
#include "migration/TemplateMigrator.h"

#include <functional>
#include <memory>
#include <string>

inline constexpr const char* TemplateMigrationCompletedText = "Template Migration completed successfully";
// Why an old template was not migrated, as the user is told.
inline constexpr const char* TemplateWithoutFolderReason = "it is not named with its folder";
inline constexpr const char* TemplateNotWrittenReason =
    "it cannot be read, has no settings line, or cannot be written into the working directory";

class CTemplateMigration : public CFileMigration {
public:
    // Begins a run: asks observer to let a running Zarvell be closed and
    // closes it, then reads the working directory from fnWorkingDir.
    // strOldInstallDir is the older installation's folder, where the
    // templates' settings files are copied from ("": none is copied). Null
    // when the user kept Zarvell running: nothing was read or changed then.
    // The observer and what setup points to must outlive the run.
    static std::unique_ptr<CTemplateMigration> Begin(const MigrationSetup& setup, const std::string& strOldInstallDir,
                                                     const std::function<std::string()>& fnWorkingDir,
                                                     CMigrationObserver& observer);
    ~CTemplateMigration() override;

    CTemplateMigration(const CTemplateMigration&) = delete;
    CTemplateMigration& operator=(const CTemplateMigration&) = delete;

    // Pumps the observer once, then migrates the template strPath into the
    // working directory under a free name (strNewPath) and registers it, as
    // CTemplateMigrator::MigrateTemplateFile says. Not migrated, with a
    // reason, when strPath names no folder or the template cannot be read
    // or written; nothing of it is left in the working directory then,
    // though its settings file may have been copied.
    MigrationFileResult MigrateFile(const std::string& strPath) override;
    const std::string& GetWorkingDirectory() const override { return m_strWorkDir; }

    // True when strPath names its folder, as every template a run migrates
    // must.
    static bool NamesItsFolder(const std::string& strPath);

private:
    CTemplateMigration(const MigrationSetup& setup, std::string strOldDir, CMigrationObserver& observer);

    CMigrationObserver* m_pObserver;
    CTemplateMigrator m_migrator;
    std::string m_strOldDir;
    std::string m_strWorkDir;
};
