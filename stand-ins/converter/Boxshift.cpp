// The converter library's two C entry points, over CMailboxConverter.

#include "converter/MailboxConverter.h"
#include "platform/SystemServices.h"

#include <new>

namespace {

using ProgressProc = int (*)(int, int);

// Kept from qvSetCallback for every later conversion, as the program expects.
ProgressProc s_pfnProgress = nullptr;

} // namespace

#define BOXSHIFT_EXPORT extern "C" __attribute__((visibility("default")))

BOXSHIFT_EXPORT void qvSetCallback(ProgressProc pfnProgress)
{
    s_pfnProgress = pfnProgress;
}

// Converts the old data file pszPath into a new mailbox below pszWorkDir and
// returns a ConversionResult: 0 converted; anything else leaves no new
// mailbox behind.
BOXSHIFT_EXPORT int qvConvert(const char* pszWorkDir, const char* pszPath)
{
    if (!pszWorkDir || !pszPath)
        return static_cast<int>(ConversionResult::Failed);
    // No exception may cross into a caller that knows only C.
    try {
        CMailboxConverter::ProgressFunction pfnProgress;
        if (ProgressProc pfn = s_pfnProgress)
            pfnProgress = [pfn](int nCurrent, int nTotal) { return pfn(nCurrent, nTotal); };
        // The library is its own front end: its caller knows only C.
        const CSystemServices services;
        return static_cast<int>(CMailboxConverter(services.Get()).Convert(pszWorkDir, pszPath, pfnProgress));
    } catch (const std::bad_alloc&) {
        return static_cast<int>(ConversionResult::OutOfMemory);
    } catch (...) {
        return static_cast<int>(ConversionResult::Failed);
    }
}
