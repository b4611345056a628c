/*
 * Loads the helper from a given folder, keeps its entry point as a function pointer and calls it
 * to fill a caller's buffer. When loading or the symbol lookup fails the pointer stays null, and
 * queries then yield empty text.
 */
#include "maintenance/HelperLibrary.h"

#include "maintenance/AppContext.h"

#include <cstring>
#include <vector>

CHelperLibrary::CHelperLibrary() : CHelperLibrary(CAppContext::GetModuleFolder())
{
}

CHelperLibrary::CHelperLibrary(const std::string& strFolder) : m_pLibrary(std::make_unique<CSharedLibrary>())
{
    Load(strFolder);
}

CHelperLibrary::~CHelperLibrary() = default;

void CHelperLibrary::Load(const std::string& strFolder)
{
    // The library name is appended directly, so a folder without its separator would give a wrong
    // path.
    if (strFolder.empty() || strFolder.back() != '/')
        return;
    if (m_pLibrary->Load(strFolder + HelperLibraryName))
        m_pGetWorkingDirectory =
            reinterpret_cast<GetWorkingDirectoryProc>(m_pLibrary->GetSymbol(HelperEntryPoint));
}

int CHelperLibrary::GetWorkingDirectory(const char* pszKey, char* pszBuffer, int nSize)
{
    if (!pszBuffer)
        return 0;
    // Emptied first, so without an entry point the result is 1, the length of "" plus 1.
    pszBuffer[0] = '\0';
    if (m_pGetWorkingDirectory)
        m_pGetWorkingDirectory(pszKey, pszBuffer, nSize);
    // Never read past what the helper was allowed to write, even if it left
    // the text unterminated.
    size_t nLimit = nSize > 0 ? static_cast<size_t>(nSize) : 1;
    return static_cast<int>(::strnlen(pszBuffer, nLimit)) + 1;
}

std::string CHelperLibrary::QueryWorkingDirectory()
{
    // One byte more than the helper is told of.
    std::vector<char> arrBuffer(WorkingDirBufferSize + 1, '\0');
    GetWorkingDirectory(HelperKeyZarvell, arrBuffer.data(), WorkingDirBufferSize);
    return std::string(arrBuffer.data(), ::strnlen(arrBuffer.data(), WorkingDirBufferSize));
}
