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
// qvConvert answers with a ConversionResult; a file counts as migrated only
// when it answers Converted.
//
// The callback carries no context, so the observer of the conversion in
// progress is found through the process-wide g_pConversionObserver.
#pragma once

#include "migration/ConversionResult.h"

class CMigrationObserver;

inline constexpr const char* ConverterLibraryName = "libboxshift.so";
inline constexpr const char* ConverterConvertExport = "qvConvert";
inline constexpr const char* ConverterSetCallbackExport = "qvSetCallback";

// The status text of a progress report: current, then total.
inline constexpr const char* MigratingLabelFormat = "Migrating %d  of %d mails ";

extern "C" {
using MigrationProgressProc = int (*)(int nCurrent, int nTotal);
using QvSetCallbackProc = void (*)(MigrationProgressProc pfnProgress);
// The result is a ConversionResult.
using QvConvertProc = int (*)(const char* pszWorkDir, const char* pszPath);

// Handed to qvSetCallback. Pumps the observer of the conversion in
// progress, tells it the counts, and returns 1 when it asks to stop (the
// library then stops), else 0. Outside a conversion it returns 0 and tells
// nobody.
int MigrationProgressCallback(int nCurrent, int nTotal);
}

// Why a chosen old mailbox was not migrated, as the user is told; "%1"
// stands for the converter library's path or for the number it answered,
// "%2" for the missing entry point's name.
inline constexpr const char* ConverterNotLoadedReason = "the converter library %1 cannot be loaded";
inline constexpr const char* ConverterWithoutConvertReason = "the converter library %1 has no entry point %2";
inline constexpr const char* ConverterUnknownResultReason = "the converter library answered %1";
inline constexpr const char* StoppedReason = "stopped before it was complete";
inline constexpr const char* NothingToConvertReason = "it holds no message";
inline constexpr const char* NotAnOldMailboxReason = "it is not a mailbox data file of an older Zarvell version";
inline constexpr const char* UnreadableReason = "it cannot be read";
inline constexpr const char* WriteFailedReason = "the new mailbox cannot be written (is the disk full?)";
inline constexpr const char* OutOfMemoryReason = "there is not enough memory for its largest message";
inline constexpr const char* TooLargeReason = "a message in it is larger than a mailbox can hold";

// The observer the progress callback reports to: set only while a
// conversion runs, null otherwise.
extern CMigrationObserver* g_pConversionObserver;
