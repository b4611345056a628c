/*
 * Drives the converter library for old mailboxes. Begin gets the host closed, loads the library
 * and hands it the progress callback; MigrateFile then makes one blocking qvConvert call per file
 * and turns the number it answers into a result. While that call runs, ActiveConversion keeps the
 * run's observer in g_pConversionObserver, where the callback finds it. A run that cannot convert
 * still exists, but carries m_strProblem, which every MigrateFile call then returns.
 */
#include "migration/MailboxMigration.h"

#include "maintenance/HostGuard.h"

#include <cstdio>
#include <utility>

CMigrationObserver* g_pConversionObserver = nullptr;

namespace {

// Points the converter's progress callback at one observer while its
// conversion runs.
struct ActiveConversion {
    // The pointer is put back to null rather than to an earlier value, so these objects must not
    // be nested.
    explicit ActiveConversion(CMigrationObserver* pObserver) { g_pConversionObserver = pObserver; }
    ~ActiveConversion() { g_pConversionObserver = nullptr; }
    // A copy's destructor would clear the pointer while the conversion is still running.
    ActiveConversion(const ActiveConversion&) = delete;
    ActiveConversion& operator=(const ActiveConversion&) = delete;
};

// Replaces the first "%1" with strFirst and the first "%2" with strSecond; a mark that is absent
// is skipped, so texts with one mark need no second value.
std::string Fill(std::string strText, const std::string& strFirst, const std::string& strSecond = std::string())
{
    for (const auto& [pszMark, pstrValue] : {std::pair{"%1", &strFirst}, std::pair{"%2", &strSecond}}) {
        size_t nAt = strText.find(pszMark);
        if (nAt != std::string::npos)
            strText.replace(nAt, 2, *pstrValue);
    }
    return strText;
}

// What became of a file the library answered nResult for.
MigrationFileResult ResultOf(int nResult)
{
    // Any int may be cast here, because an enum class without a stated type is based on int. A
    // number that matches no case leaves the switch.
    switch (static_cast<ConversionResult>(nResult)) {
    case ConversionResult::Converted:
        return {MigrationOutcome::Migrated, std::string(), std::string()};
    case ConversionResult::Stopped:
        return {MigrationOutcome::Stopped, StoppedReason, std::string()};
    case ConversionResult::NothingToConvert:
        return {MigrationOutcome::NotMigrated, NothingToConvertReason, std::string()};
    case ConversionResult::NotAnOldMailbox:
        return {MigrationOutcome::NotMigrated, NotAnOldMailboxReason, std::string()};
    case ConversionResult::Failed:
        return {MigrationOutcome::NotMigrated, UnreadableReason, std::string()};
    case ConversionResult::WriteFailed:
        return {MigrationOutcome::NotMigrated, WriteFailedReason, std::string()};
    case ConversionResult::OutOfMemory:
        return {MigrationOutcome::NotMigrated, OutOfMemoryReason, std::string()};
    case ConversionResult::TooLarge:
        return {MigrationOutcome::NotMigrated, TooLargeReason, std::string()};
    }
    // An answer of 9, for example, gives "the converter library answered 9" and counts as not
    // migrated.
    return {MigrationOutcome::NotMigrated, Fill(ConverterUnknownResultReason, std::to_string(nResult)), std::string()};
}

} // namespace

extern "C" int MigrationProgressCallback(int nCurrent, int nTotal)
{
    CMigrationObserver* pObserver = g_pConversionObserver;
    if (!pObserver)
        return 0;
    // Events are pumped first because a stop request arrives in them: AbortRequested below can
    // then see it in this same report.
    pObserver->PumpMessages();
    pObserver->OnProgress(nCurrent, nTotal);
    return pObserver->AbortRequested() ? 1 : 0;
}

CMailboxMigration::CMailboxMigration(CMigrationObserver& observer) : m_pObserver(&observer)
{
}

CMailboxMigration::~CMailboxMigration() = default;

std::unique_ptr<CMailboxMigration> CMailboxMigration::Begin(const MigrationSetup& setup,
                                                            const std::function<std::string()>& fnWorkingDir,
                                                            CMigrationObserver& observer)
{
    if (!CloseHostApplication(observer, Question::CloseHostForMigration, MigrationHostQuestion, setup.services.pHost))
        return nullptr;

    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<CMailboxMigration> pRun(new CMailboxMigration(observer));
    // Only the library beside the program, named by its full path: a bare
    // name would let the loader's search path supply a planted one.
    const std::string strFolder = MigrationFolder(setup.strModuleFolder);
    const std::string strLibrary = strFolder + ConverterLibraryName;
    if (strFolder.empty() || !pRun->m_library.Load(strLibrary)) {
        // The run is returned, not null: null tells the caller that the user kept the host
        // running.
        pRun->m_strProblem = Fill(ConverterNotLoadedReason, strLibrary);
        return pRun;
    }
    pRun->m_pfnConvert = reinterpret_cast<QvConvertProc>(pRun->m_library.GetSymbol(ConverterConvertExport));
    const auto pfnSetCallback =
        reinterpret_cast<QvSetCallbackProc>(pRun->m_library.GetSymbol(ConverterSetCallbackExport));
    // A library without this entry point can still convert, but then no progress reaches the
    // observer and no stop request reaches the library.
    if (pfnSetCallback)
        pfnSetCallback(MigrationProgressCallback);
    if (!pRun->m_pfnConvert) {
        pRun->m_strProblem = Fill(ConverterWithoutConvertReason, strLibrary, ConverterConvertExport);
        return pRun;
    }
    // Read last, so a run with a problem keeps an empty working directory. No file of such a run
    // ends as Migrated.
    pRun->m_strWorkDir = fnWorkingDir ? fnWorkingDir() : std::string();
    return pRun;
}

MigrationFileResult CMailboxMigration::MigrateFile(const std::string& strPath)
{
    // Also guards the call below: m_pfnConvert is null whenever a problem is set.
    if (!m_strProblem.empty())
        return {MigrationOutcome::NotMigrated, m_strProblem, std::string()};
    m_pObserver->PumpMessages();
    const ActiveConversion active(m_pObserver);
    // The result is computed before active is destroyed, so the observer stays set for the whole
    // conversion.
    return ResultOf(m_pfnConvert(m_strWorkDir.c_str(), strPath.c_str()));
}

std::string CMailboxMigration::ProgressText(int nCurrent, int nTotal)
{
    // Two ints of 11 characters and the 22 fixed characters make 44 at most, so the text fits.
    char szText[64];
    std::snprintf(szText, sizeof szText, MigratingLabelFormat, nCurrent, nTotal);
    return szText;
}
