// The contract with the converter library, which turns an old Zarvell
// version's mailbox into one of the current installation. The library is
// taken only from the program's own folder, by full path, never from the
// loader's search path. Of it, two C entry points are used:
//
//   qvSetCallback(progress)    the library keeps the address and calls it
//                              while a conversion runs
//   qvConvert(workDir, path)   converts the one old data file path into the
//                              installation under workDir, synchronously,
//                              on the calling thread; stops early when the
//                              progress callback returns 1
//
// The callback carries no context, so the one migration page is found
// through the process-wide g_pMigratePage.
#pragma once

class CMigrationRunner;

inline constexpr const char* ConverterLibraryName = "libboxshift.so";
inline constexpr const char* ConverterConvertExport = "qvConvert";
inline constexpr const char* ConverterSetCallbackExport = "qvSetCallback";

// The status text of a progress report: current, then total.
inline constexpr const char* MigratingLabelFormat = "Migrating %d  of %d mails ";

extern "C" {
using MigrationProgressProc = int (*)(int nCurrent, int nTotal);
using QvSetCallbackProc = void (*)(MigrationProgressProc pfnProgress);
// The result is the library's own; the program does not look at it.
using QvConvertProc = int (*)(const char* pszWorkDir, const char* pszPath);

// Handed to qvSetCallback. Shows "Migrating <current>  of <total> mails "
// on the migration page, pumps one event, moves the bar one step, and
// returns 1 when Abort has been pressed (the library then stops), else 0.
// Outside the life of a migration page it returns 0 and shows nothing.
int MigrationProgressCallback(int nCurrent, int nTotal);
}

// The migration page the progress callback reports to: set when the page is
// made, cleared when it goes.
extern CMigrationRunner* g_pMigratePage;
