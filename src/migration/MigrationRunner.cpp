/*
 * Carries the migration page from the user's choice of files to the report of the run. OnBrowse
 * has the view choose files, CollectChosenFiles turns the answer into paths, and RunMigration
 * hands them one by one to a mailbox or template migration. NoteResult sorts the outcomes:
 * migrated files go into the installation's record, the others into m_arrFailedFiles, from which
 * the final counts, the label and the run log are made. The runner is itself the migrations'
 * observer and passes their calls on to the view.
 */
#include "migration/MigrationRunner.h"

#include "maintenance/RunScope.h"
#include "migration/MigrationRecord.h"
#include "store/FileNames.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

CMigrationRunner::CMigrationRunner(CMigrationView& view, std::function<std::string()> fnWorkingDir,
                                   MigrationSetup setup)
    : m_pView(&view), m_pfnWorkingDir(std::move(fnWorkingDir)), m_setup(std::move(setup))
{
}

CMigrationRunner::~CMigrationRunner() = default;

void CMigrationRunner::SetOldInstallDir(std::string strFolder)
{
    // "/old//" becomes "/old", while "/" alone is kept because it is the root.
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    m_strOldInstallDir = std::move(strFolder);
}

void CMigrationRunner::OnSetActive(int nOption)
{
    if (nOption == OptionMigrateMailbox)
        m_pView->SetLabel(MailboxInstructionText);
    else if (nOption == OptionMigrateTemplate)
        m_pView->SetLabel(TemplateInstructionText);
    // Puts the page back to its idle state: no stop request, no names, an empty bar and unlocked
    // controls.
    m_pView->ClearAbort();
    m_arrListNames.clear();
    m_pView->SetListNames(m_arrListNames);
    m_pView->SetProgressPos(0);
    m_pView->LockForRun(false);
}

void CMigrationRunner::OnBrowse(int nOption)
{
    // Locked before any dialog opens; the two calls at the end undo this on each normal way out,
    // including a cancelled dialog.
    m_pView->LockForRun(true);
    m_arrFiles.clear();

    const char* pszFilter = nullptr;
    if (nOption == OptionMigrateMailbox) {
        pszFilter = MailboxFileFilter;
    } else if (nOption == OptionMigrateTemplate) {
        // The old installation's folder is asked for only while it is unknown, and is then kept
        // for later calls. If the user gives none, pszFilter stays null and no file dialog opens.
        if (m_strOldInstallDir.empty()) {
            m_pView->ShowFrameworkBox(OldInstallPathText);
            std::string strFolder;
            if (m_pView->ChooseFolder(OldInstallFolderTitle, &strFolder))
                SetOldInstallDir(strFolder);
        }
        if (!m_strOldInstallDir.empty())
            pszFilter = TemplateFileFilter;
    }

    std::vector<std::string> arrParts;
    if (pszFilter && m_pView->ChooseFiles(pszFilter, &arrParts)) {
        ClearChosenFiles();
        CollectChosenFiles(arrParts);
        // The scope lives until the end of this block, so it covers the whole run, including the
        // writing of its log entry.
        const CRunScope scope(m_pfnWorkingDir(), m_setup.services);
        RunMigration(nOption, scope);
    }

    // Cleared only after RunMigration has returned, since that reads the abort flag to judge how
    // the run ended.
    m_pView->ClearAbort();
    m_pView->LockForRun(false);
}

void CMigrationRunner::ClearChosenFiles()
{
    m_arrFiles.clear();
    m_arrListNames.clear();
    m_pView->SetListNames(m_arrListNames);
}

// Adds to both lists together: the bare name for the page, the path for the migration.
void CMigrationRunner::AddChosenFile(const std::string& strPath)
{
    m_arrListNames.push_back(FileNames::NameOf(strPath));
    m_arrFiles.push_back(strPath);
}

void CMigrationRunner::CollectChosenFiles(const std::vector<std::string>& arrParts)
{
    // The dialog's answer has two forms. A single entry is the path of one file; otherwise the
    // first entry is the folder and the rest are names in it, up to an empty entry. So {"/old",
    // "a", "b", ""} means the two files a and b in /old.
    if (arrParts.empty() || arrParts[0].empty())
        return;
    if (arrParts.size() == 1 || arrParts[1].empty()) {
        AddChosenFile(arrParts[0]);
    } else {
        const std::string strFolder = MigrationFolder(arrParts[0]);
        for (size_t i = 1; i < arrParts.size() && !arrParts[i].empty(); ++i)
            AddChosenFile(strFolder + arrParts[i]);
    }
    m_pView->SetListNames(m_arrListNames);
}

bool CMigrationRunner::RunMigration(int nOption, const CRunScope& scope)
{
    m_arrFailedFiles.clear();
    if (m_arrFiles.empty())
        return false;
    // One maintenance or migration run at a time per installation.
    if (!scope.IsHeld()) {
        m_pView->ShowFrameworkBox(scope.GetProblem());
        return false;
    }
    const char* pszCompleted = nullptr;
    // Stays 1 for an option that is neither migration, so the function returns before the null
    // pszCompleted is used.
    int nResult = 1;
    if (nOption == OptionMigrateMailbox) {
        nResult = MigrateMailboxes();
        pszCompleted = MailboxMigrationCompletedText;
    } else if (nOption == OptionMigrateTemplate) {
        nResult = MigrateTemplates();
        pszCompleted = TemplateMigrationCompletedText;
    }
    // The migration did not begin, as when the user kept the host running: no end is shown and
    // nothing is logged.
    if (nResult != 0)
        return false;
    const bool bAborted = m_pView->IsAbortRequested();
    // An aborted run never counts as completed, even if every file was migrated.
    const bool bCompleted = !bAborted && m_arrFailedFiles.empty();
    const int nFiles = static_cast<int>(m_arrFiles.size());
    // With 5 files of which 2 failed, this reports 3 of 5.
    m_pView->ShowRunEnded(bCompleted ? nFiles : nFiles - static_cast<int>(m_arrFailedFiles.size()), nFiles);
    std::string strResult = bAborted ? std::string("aborted") : std::string(pszCompleted);
    // After an abort the failed names are not put on the label; the log still lists each file with
    // its own outcome.
    if (!bAborted && !bCompleted)
        strResult = ShowFailedFiles(nOption == OptionMigrateMailbox ? MailboxMigrationFailedFormat
                                                                    : TemplateMigrationFailedFormat);
    if (bCompleted)
        m_pView->SetLabel(pszCompleted);
    RecordRun(nOption, scope, strResult);
    return bCompleted;
}

void CMigrationRunner::RecordRun(int nOption, const CRunScope& scope, const std::string& strResult)
{
    std::vector<CRunLog::Item> arrFiles;
    for (const std::string& strPath : m_arrFiles) {
        // Files are matched by path, and one without a failure entry is logged as migrated. This
        // holds because NoteResult enters each file that was not migrated.
        const auto itFailed =
            std::find_if(m_arrFailedFiles.begin(), m_arrFailedFiles.end(),
                         [&strPath](const MigrationFailure& failure) { return failure.strPath == strPath; });
        arrFiles.push_back({strPath, itFailed == m_arrFailedFiles.end() ? std::string("migrated")
                                                                        : "not migrated: " + itFailed->strReason});
    }
    // A log that cannot be written makes the migration no less done.
    scope.RecordMigration(nOption == OptionMigrateMailbox ? MigrateMailboxesCommand : MigrateTemplatesCommand,
                          strResult, arrFiles);
}

std::string CMigrationRunner::ShowFailedFiles(const char* pszFormat)
{
    // Holds only the formatted counts; the names, whose length has no bound, are added to the
    // std::string.
    char szCounts[128];
    std::snprintf(szCounts, sizeof szCounts, pszFormat, static_cast<int>(m_arrFailedFiles.size()),
                  static_cast<int>(m_arrFiles.size()));
    std::string strLabel = szCounts;
    for (size_t i = 0; i < m_arrFailedFiles.size(); ++i) {
        if (i > 0)
            strLabel += FailedNamesSeparator;
        strLabel += FileNames::NameOf(m_arrFailedFiles[i].strPath);
    }
    m_pView->SetLabel(strLabel);
    return strLabel;
}

// Returns 0 once all files were handed over, whatever became of them, and 1 when the run did not
// begin. Single failures are found in m_arrFailedFiles.
int CMigrationRunner::MigrateMailboxes()
{
    m_arrFailedFiles.clear();
    // The runner passes itself as observer, so the library's progress and the host question reach
    // the page through it.
    const std::unique_ptr<CMailboxMigration> pRun = CMailboxMigration::Begin(m_setup, m_pfnWorkingDir, *this);
    if (!pRun)
        return 1;
    // Every file is handed over even after Abort, and after a file that
    // failed: the library sees a stop request at its first progress report,
    // and one file's fault is no reason to leave the others.
    for (const std::string& strPath : m_arrFiles) {
        MigrationFileResult result = pRun->MigrateFile(strPath);
        NoteResult(MigrateMailboxesCommand, pRun->GetWorkingDirectory(), strPath, std::move(result));
    }
    return 0;
}

// The installation's record keeps each file migrated, so that the command
// line can tell one handed in again; the wizard converts what it is given.
void CMigrationRunner::NoteResult(const char* pszKind, const std::string& strWorkDir, const std::string& strPath,
                                  MigrationFileResult result)
{
    // The status of Add is ignored: the file is migrated either way and would only not be
    // recognised later. A stopped file goes to the failures like a refused one.
    if (result.outcome == MigrationOutcome::Migrated)
        CMigrationRecord(strWorkDir, m_setup.services.pEnv).Add(pszKind, strPath, result.strNewPath);
    else
        m_arrFailedFiles.push_back({strPath, std::move(result.strReason)});
}

// Follows the same return rule as MigrateMailboxes, but moves the bar itself, once per file,
// instead of waiting for progress reports.
int CMigrationRunner::MigrateTemplates()
{
    m_arrFailedFiles.clear();
    const std::unique_ptr<CTemplateMigration> pRun =
        CTemplateMigration::Begin(m_setup, m_strOldInstallDir, m_pfnWorkingDir, *this);
    if (!pRun)
        return 1;

    // The bar steps once per template named with its folder.
    m_pView->SetProgressRange(static_cast<int>(m_arrFiles.size()));
    m_pView->SetProgressStep(1);
    for (const std::string& strPath : m_arrFiles) {
        // The step comes before the migration, so the bar counts files begun, including those that
        // then fail.
        if (CTemplateMigration::NamesItsFolder(strPath))
            m_pView->StepProgress();
        MigrationFileResult result = pRun->MigrateFile(strPath);
        NoteResult(MigrateTemplatesCommand, pRun->GetWorkingDirectory(), strPath, std::move(result));
    }
    return 0;
}

void CMigrationRunner::PumpMessages()
{
    m_pView->PumpMessages();
}

// Asks the view each time and keeps no copy, so a click handled in PumpMessages counts at once.
bool CMigrationRunner::AbortRequested() const
{
    return m_pView->IsAbortRequested();
}

void CMigrationRunner::OnProgress(int nCurrent, int nTotal)
{
    m_pView->SetLabel(CMailboxMigration::ProgressText(nCurrent, nTotal));
    // The total is known only from the report and can differ from one mailbox to the next, so the
    // range is set each time.
    m_pView->SetProgressRange(nTotal);
    m_pView->SetProgressStep(1);
    m_pView->StepProgress();
}

void CMigrationRunner::ShowFrameworkBox(const std::string& strText)
{
    m_pView->ShowFrameworkBox(strText);
}

bool CMigrationRunner::AskYesNo(Question question, const std::string& strText)
{
    return m_pView->AskYesNo(question, strText);
}

void CMigrationRunner::ShowSystemBox(const std::string& strText)
{
    m_pView->ShowSystemBox(strText);
}
