// A shared library loaded for the life of the object. Libraries are taken
// only from a full path that the caller names: a bare file name would be
// looked up on the loader's search path, where any folder the user or the
// environment adds could slip in a library of the same name.
// Any thread; symbols taken from it must not be called after it is gone.
#pragma once

#include <string>

class CSharedLibrary {
public:
    CSharedLibrary() = default;
    ~CSharedLibrary();

    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // Loads the library at strPath, which must be absolute, resolving all its
    // symbols now and keeping them out of the global namespace. A library
    // loaded before is unloaded first. False when the path is not absolute
    // or the library cannot be loaded; GetError then says why.
    bool Load(const std::string& strPath);
    void Unload();
    bool IsLoaded() const { return m_pHandle != nullptr; }

    // The address of the exported symbol, or nullptr when the library is not
    // loaded or does not export it.
    void* GetSymbol(const char* pszName) const;

    const std::string& GetError() const { return m_strError; }

private:
    void* m_pHandle = nullptr;
    std::string m_strError;
};
