/*
 * Turns one old template at a time into a MigrationFileResult, leaving the reading, rewriting and
 * registering to CTemplateMigrator. Begin comes first and fixes the folders that each later
 * MigrateFile call passes on. No failure is kept between calls, so one bad template does not
 * affect the next.
 */
#include "migration/TemplateMigration.h"

#include "maintenance/HostGuard.h"
#include "store/FileNames.h"

#include <utility>

// Paths are built by plain concatenation, so "/old" is stored as "/old/"; "" stays empty, which
// makes the migrator skip the settings file.
CTemplateMigration::CTemplateMigration(const MigrationSetup& setup, std::string strOldDir, CMigrationObserver& observer)
    : m_pObserver(&observer),
      m_migrator(MigrationFolder(setup.strModuleFolder), setup.services.pRegistry, setup.services.pEnv),
      m_strOldDir(MigrationFolder(std::move(strOldDir)))
{
}

CTemplateMigration::~CTemplateMigration() = default;

std::unique_ptr<CTemplateMigration> CTemplateMigration::Begin(const MigrationSetup& setup,
                                                              const std::string& strOldInstallDir,
                                                              const std::function<std::string()>& fnWorkingDir,
                                                              CMigrationObserver& observer)
{
    if (!CloseHostApplication(observer, Question::CloseHostForMigration, MigrationHostQuestion, setup.services.pHost))
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<CTemplateMigration> pRun(new CTemplateMigration(setup, strOldInstallDir, observer));
    // With an empty working directory the run still begins, but the migrator then returns 0 for
    // every template.
    pRun->m_strWorkDir = fnWorkingDir ? fnWorkingDir() : std::string();
    return pRun;
}

bool CTemplateMigration::NamesItsFolder(const std::string& strPath)
{
    // A bare name would be read from whatever folder the process runs in.
    return strPath.find('/') != std::string::npos;
}

MigrationFileResult CTemplateMigration::MigrateFile(const std::string& strPath)
{
    m_pObserver->PumpMessages();
    if (!NamesItsFolder(strPath))
        return {MigrationOutcome::NotMigrated, TemplateWithoutFolderReason, std::string()};
    std::string strNewPath;
    // A result of 1 means written, even if registering failed.
    if (!m_migrator.MigrateTemplateFile(strPath, m_strWorkDir, m_strOldDir, FileNames::NameOf(strPath), &strNewPath))
        return {MigrationOutcome::NotMigrated, TemplateNotWrittenReason, std::string()};
    return {MigrationOutcome::Migrated, std::string(), strNewPath};
}
