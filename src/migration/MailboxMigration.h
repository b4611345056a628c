// The migration of old mailboxes through the converter library, page-free:
// begun once for a run (Zarvell closed, the library loaded, the working
// directory read), then handed one old mailbox data file at a time. The
// library's progress reports reach the run's observer, which may stop the
// conversion at work.
//
// The converter's callback is process-wide (see ConverterBinding.h): one
// conversion at a time per process, on the thread that began the run.
#pragma once

#include "migration/ConverterBinding.h"
#include "migration/FileMigration.h"
#include "migration/MigrationObserver.h"
#include "migration/MigrationSetup.h"
#include "platform/SharedLibrary.h"

#include <functional>
#include <memory>
#include <string>

inline constexpr const char* MailboxMigrationCompletedText = "Mailbox Migration completed successfully";

class CMailboxMigration : public CFileMigration {
public:
    // Begins a run: asks observer to let a running Zarvell be closed and
    // closes it, loads the converter library from setup.strModuleFolder
    // (nowhere else) and, once the library can convert, reads the working
    // directory from fnWorkingDir. Null when the user kept Zarvell running:
    // nothing was loaded, read or changed then. A library that is missing or
    // has no qvConvert still begins a run, in which no file is migrated, each
    // with that reason. The observer and what setup points to must outlive
    // the run. The thread that calls it is the run's thread.
    static std::unique_ptr<CMailboxMigration>
    Begin(const MigrationSetup& setup, const std::function<std::string()>& fnWorkingDir, CMigrationObserver& observer);
    // Unloads the library.
    ~CMailboxMigration() override;

    CMailboxMigration(const CMailboxMigration&) = delete;
    CMailboxMigration& operator=(const CMailboxMigration&) = delete;

    // Pumps the observer once, then has the library convert strPath into a
    // new mailbox below the working directory, reporting progress to the
    // observer. Migrated only when the library answers Converted; otherwise
    // the library has left no new mailbox, and the reason says why (Stopped
    // when the observer asked to stop). A request to stop made before the
    // call does not skip the file: the library sees it at its first report.
    // The library does not say where the new mailbox went, so strNewPath
    // stays empty.
    MigrationFileResult MigrateFile(const std::string& strPath) override;
    const std::string& GetWorkingDirectory() const override { return m_strWorkDir; }

    // The status text of a progress report: "Migrating <current>  of <total>
    // mails ".
    static std::string ProgressText(int nCurrent, int nTotal);

private:
    explicit CMailboxMigration(CMigrationObserver& observer);

    CMigrationObserver* m_pObserver;
    CSharedLibrary m_library;
    QvConvertProc m_pfnConvert = nullptr;
    std::string m_strWorkDir;
    // Why no file of this run can be migrated; "" when the library converts.
    std::string m_strProblem;
};
