#include "migration/MigrationRunner.h"

#include "maintenance/HostGuard.h"
#include "maintenance/RunScope.h"
#include "migration/ConverterBinding.h"
#include "migration/TemplateMigrator.h"
#include "platform/SharedLibrary.h"
#include "store/FileNames.h"

#include <cstdio>
#include <utility>

CMigrationRunner* g_pMigratePage = nullptr;

namespace {

// Points the converter's progress callback at one runner while its
// conversions run.
struct ActiveConversions {
    explicit ActiveConversions(CMigrationRunner* pRunner) { g_pMigratePage = pRunner; }
    ~ActiveConversions() { g_pMigratePage = nullptr; }
    ActiveConversions(const ActiveConversions&) = delete;
    ActiveConversions& operator=(const ActiveConversions&) = delete;
};

std::string WithTrailingSeparator(std::string strFolder)
{
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

std::string Fill(std::string strText, const std::string& strFirst, const std::string& strSecond = std::string())
{
    for (const auto& [pszMark, pstrValue] : {std::pair{"%1", &strFirst}, std::pair{"%2", &strSecond}}) {
        size_t nAt = strText.find(pszMark);
        if (nAt != std::string::npos)
            strText.replace(nAt, 2, *pstrValue);
    }
    return strText;
}

// Why a file the library answered nResult for was not migrated; "" when it
// was.
std::string ConversionFailureReason(int nResult)
{
    switch (static_cast<ConversionResult>(nResult)) {
    case ConversionResult::Converted:
        return std::string();
    case ConversionResult::Stopped:
        return StoppedReason;
    case ConversionResult::NothingToConvert:
        return NothingToConvertReason;
    case ConversionResult::NotAnOldMailbox:
        return NotAnOldMailboxReason;
    case ConversionResult::Failed:
        return UnreadableReason;
    case ConversionResult::WriteFailed:
        return WriteFailedReason;
    case ConversionResult::OutOfMemory:
        return OutOfMemoryReason;
    case ConversionResult::TooLarge:
        return TooLargeReason;
    }
    return Fill(ConverterUnknownResultReason, std::to_string(nResult));
}

} // namespace

extern "C" int MigrationProgressCallback(int nCurrent, int nTotal)
{
    return g_pMigratePage ? g_pMigratePage->ReportProgress(nCurrent, nTotal) : 0;
}

CMigrationRunner::CMigrationRunner(CMigrationView& view, std::function<std::string()> fnWorkingDir,
                                   MigrationSetup setup)
    : m_pView(&view),
      m_pfnWorkingDir(std::move(fnWorkingDir)),
      m_strModuleFolder(WithTrailingSeparator(std::move(setup.strModuleFolder))),
      m_services(setup.services),
      m_pEnv(setup.services.pEnv)
{
}

CMigrationRunner::~CMigrationRunner() = default;

void CMigrationRunner::SetOldInstallDir(std::string strFolder)
{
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
    m_pView->ClearAbort();
    m_arrListNames.clear();
    m_pView->SetListNames(m_arrListNames);
    m_pView->SetProgressPos(0);
    m_pView->LockForRun(false);
}

void CMigrationRunner::OnBrowse(int nOption)
{
    m_pView->LockForRun(true);
    m_arrFiles.clear();

    const char* pszFilter = nullptr;
    if (nOption == OptionMigrateMailbox) {
        pszFilter = MailboxFileFilter;
    } else if (nOption == OptionMigrateTemplate) {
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
        const CRunScope scope(m_pfnWorkingDir(), m_services);
        RunMigration(nOption, scope);
    }

    m_pView->ClearAbort();
    m_pView->LockForRun(false);
}

void CMigrationRunner::ClearChosenFiles()
{
    m_arrFiles.clear();
    m_arrListNames.clear();
    m_pView->SetListNames(m_arrListNames);
}

void CMigrationRunner::AddChosenFile(const std::string& strPath)
{
    m_arrListNames.push_back(FileNames::NameOf(strPath));
    m_arrFiles.push_back(strPath);
}

void CMigrationRunner::CollectChosenFiles(const std::vector<std::string>& arrParts)
{
    if (arrParts.empty() || arrParts[0].empty())
        return;
    if (arrParts.size() == 1 || arrParts[1].empty()) {
        AddChosenFile(arrParts[0]);
    } else {
        const std::string strFolder = WithTrailingSeparator(arrParts[0]);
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
    int nResult = 1;
    if (nOption == OptionMigrateMailbox) {
        nResult = MigrateMailboxes();
        pszCompleted = MailboxMigrationCompletedText;
    } else if (nOption == OptionMigrateTemplate) {
        nResult = MigrateTemplates();
        pszCompleted = TemplateMigrationCompletedText;
    }
    if (nResult != 0 || m_pView->IsAbortRequested())
        return false;
    if (nOption == OptionMigrateMailbox && !m_arrFailedFiles.empty()) {
        ShowFailedFiles();
        return false;
    }
    m_pView->SetLabel(pszCompleted);
    return true;
}

void CMigrationRunner::ShowFailedFiles()
{
    char szCounts[128];
    std::snprintf(szCounts, sizeof szCounts, MailboxMigrationFailedFormat, static_cast<int>(m_arrFailedFiles.size()),
                  static_cast<int>(m_arrFiles.size()));
    std::string strLabel = szCounts;
    for (size_t i = 0; i < m_arrFailedFiles.size(); ++i) {
        if (i > 0)
            strLabel += FailedNamesSeparator;
        strLabel += FileNames::NameOf(m_arrFailedFiles[i].strPath);
    }
    m_pView->SetLabel(strLabel);
}

void CMigrationRunner::FailAllFiles(const std::string& strReason)
{
    for (const std::string& strPath : m_arrFiles)
        m_arrFailedFiles.push_back({strPath, strReason});
}

int CMigrationRunner::MigrateMailboxes()
{
    m_arrFailedFiles.clear();
    const size_t nFiles = m_arrFiles.size();
    if (!CloseHostApplication(*m_pView, Question::CloseHostForMigration, MigrationHostQuestion, m_services.pHost))
        return 1;

    // Only the library beside the program, named by its full path: a bare
    // name would let the loader's search path supply a planted one.
    const std::string strLibrary = m_strModuleFolder + ConverterLibraryName;
    CSharedLibrary library;
    if (m_strModuleFolder.empty() || !library.Load(strLibrary)) {
        FailAllFiles(Fill(ConverterNotLoadedReason, strLibrary));
        return 0;
    }
    const auto pfnConvert = reinterpret_cast<QvConvertProc>(library.GetSymbol(ConverterConvertExport));
    const auto pfnSetCallback = reinterpret_cast<QvSetCallbackProc>(library.GetSymbol(ConverterSetCallbackExport));

    if (pfnSetCallback)
        pfnSetCallback(MigrationProgressCallback);
    if (!pfnConvert) {
        FailAllFiles(Fill(ConverterWithoutConvertReason, strLibrary, ConverterConvertExport));
        return 0;
    }
    const std::string strWorkDir = m_pfnWorkingDir ? m_pfnWorkingDir() : std::string();
    // The loop goes through every file even after Abort, and after a file
    // that failed: the library sees a stop request at its first progress
    // report, and one file's fault is no reason to leave the others.
    const ActiveConversions active(this);
    for (size_t i = 0; i < nFiles; ++i) {
        m_pView->PumpMessages();
        const int nResult = pfnConvert(strWorkDir.c_str(), m_arrFiles[i].c_str());
        std::string strReason = ConversionFailureReason(nResult);
        if (!strReason.empty())
            m_arrFailedFiles.push_back({m_arrFiles[i], std::move(strReason)});
    }
    return 0;
}

int CMigrationRunner::MigrateTemplates()
{
    CTemplateMigrator migrator(m_strModuleFolder, m_services.pRegistry, m_pEnv);
    const size_t nFiles = m_arrFiles.size();
    if (!CloseHostApplication(*m_pView, Question::CloseHostForMigration, MigrationHostQuestion, m_services.pHost))
        return 1;

    m_pView->SetProgressRange(static_cast<int>(nFiles));
    m_pView->SetProgressStep(1);
    const std::string strOldDir = WithTrailingSeparator(m_strOldInstallDir);
    const std::string strWorkDir = m_pfnWorkingDir ? m_pfnWorkingDir() : std::string();
    for (size_t i = 0; i < nFiles; ++i) {
        m_pView->PumpMessages();
        const std::string& strSource = m_arrFiles[i];
        if (strSource.find('/') == std::string::npos)
            continue;
        m_pView->StepProgress();
        migrator.MigrateTemplateFile(strSource, strWorkDir, strOldDir, FileNames::NameOf(strSource));
    }
    return 0;
}

int CMigrationRunner::ReportProgress(int nCurrent, int nTotal)
{
    char szLabel[64];
    std::snprintf(szLabel, sizeof szLabel, MigratingLabelFormat, nCurrent, nTotal);
    m_pView->PumpMessages();
    m_pView->SetLabel(szLabel);
    m_pView->SetProgressRange(nTotal);
    m_pView->SetProgressStep(1);
    m_pView->StepProgress();
    return m_pView->IsAbortRequested() ? 1 : 0;
}
