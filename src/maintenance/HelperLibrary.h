// The start-up helper library, which knows where Zarvell keeps its working
// files. It is loaded only from the program's own folder, by full path, and
// stays loaded for the life of the object. A missing library, or one without
// the entry point, simply yields no working directory.
// UI thread only (the library's own calls are not known to be reentrant).
#pragma once

#include "platform/SharedLibrary.h"

#include <memory>
#include <string>

inline constexpr const char* HelperLibraryName = "libjxw2k.so";
inline constexpr const char* HelperEntryPoint = "JxGetWorkingDirectory";
// The key under which the helper knows Zarvell.
inline constexpr const char* HelperKeyZarvell = "Quorvik";
// The buffer start-up hands to the helper, and the size it announces.
inline constexpr int WorkingDirBufferSize = 260;

class CHelperLibrary {
public:
    // Loads the library from the running program's folder.
    CHelperLibrary();
    // Loads it from strFolder, which ends with the separator; an empty folder
    // loads nothing.
    explicit CHelperLibrary(const std::string& strFolder);
    virtual ~CHelperLibrary();

    CHelperLibrary(const CHelperLibrary&) = delete;
    CHelperLibrary& operator=(const CHelperLibrary&) = delete;

    // Empties pszBuffer (when given), lets the entry point (when present)
    // write the working directory for pszKey into it, and returns the length
    // of the buffer's text plus 1; 0 when pszBuffer is null.
    int GetWorkingDirectory(const char* pszKey, char* pszBuffer, int nSize);

    // Zarvell's working directory as start-up reads it, or "".
    std::string QueryWorkingDirectory();

    bool IsLoaded() const { return m_pLibrary->IsLoaded(); }
    bool HasEntryPoint() const { return m_pGetWorkingDirectory != nullptr; }

private:
    using GetWorkingDirectoryProc = int (*)(const char*, char*, int);

    void Load(const std::string& strFolder);

    std::unique_ptr<CSharedLibrary> m_pLibrary;
    GetWorkingDirectoryProc m_pGetWorkingDirectory = nullptr;
};
