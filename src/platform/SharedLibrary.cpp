/*
 * Wraps one dlopen handle, null while nothing is loaded. Load drops the earlier library before it
 * checks the path, so a failed Load leaves none loaded.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

CSharedLibrary::~CSharedLibrary()
{
    Unload();
}

bool CSharedLibrary::Load(const std::string& strPath)
{
    Unload();
    m_strError.clear();
    if (strPath.empty() || strPath[0] != '/') {
        m_strError = "not an absolute path: " + strPath;
        return false;
    }
    m_pHandle = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pHandle) {
        // dlerror may return null, which must not be assigned to a std::string.
        const char* pszError = ::dlerror();
        m_strError = pszError ? pszError : "cannot load " + strPath;
        return false;
    }
    return true;
}

void CSharedLibrary::Unload()
{
    if (m_pHandle) {
        ::dlclose(m_pHandle);
        // Makes a repeated Unload, such as the destructor's, do nothing.
        m_pHandle = nullptr;
    }
}

void* CSharedLibrary::GetSymbol(const char* pszName) const
{
    if (!m_pHandle || !pszName)
        return nullptr;
    return ::dlsym(m_pHandle, pszName);
}
