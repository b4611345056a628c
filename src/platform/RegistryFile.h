// The current user's registry kept in a file of ours, in the text format of
// registry export files:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\...]
//   "name"="data"
//
// with '\' and '"' escaped by '\' inside quoted texts. Every change is one
// read-modify-write of the whole file under an advisory lock on a separate
// lock file, so two programs registering at the same time both keep their
// values; the new content is written to a temporary file in the same folder,
// flushed and renamed over the old one, so a crash leaves either the old or
// the new file, never a mix. Lines this class does not understand (other
// value types, comments, deleted keys) are kept as they are.
// One thread at a time per object; other programs are kept apart by the
// lock file.
#pragma once

#include "platform/Env.h"
#include "platform/Registry.h"

#include <string>
#include <vector>

// Names the file of the default per-user registry; tests and installations
// that keep it elsewhere set it.
inline constexpr const char* RegistryFileVariable = "PELLOQUIN_REGISTRY_FILE";
inline constexpr const char* RegistryFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr const char* RegistryRootKey = "HKEY_CURRENT_USER";
// How long a change waits for another program's change to finish.
inline constexpr unsigned RegistryLockTimeout = 10000;

class CRegistryFile : public CRegistry {
public:
    // The registry kept in strPath; the folders leading to it are made on the
    // first change. An empty path makes a registry that stores nothing.
    CRegistryFile(std::string strPath, CEnv* pEnv);

    // The per-user file: $PELLOQUIN_REGISTRY_FILE when set, else
    // "Pelloquin/registry.reg" in $XDG_CONFIG_HOME, else in ~/.config; ""
    // when none of them is known.
    static std::string DefaultPath();

    const std::string& GetPath() const { return m_strPath; }

    // Unchanged file content and false when the file exists but cannot be
    // read, the value's name holds a line break, the lock is not had within
    // RegistryLockTimeout, or the new file cannot be written.
    bool SetStringValue(const std::string& strKey, const std::string& strName, const std::string& strData) override;
    bool GetStringValue(const std::string& strKey, const std::string& strName, std::string* pstrData) override;

private:
    bool ReadLines(std::vector<std::string>* pLines, bool* pbExisted);
    bool WriteLines(const std::vector<std::string>& arrLines);
    bool MakeFolders();

    std::string m_strPath;
    CEnv* m_pEnv;
};
