// Handling a mailbox as the set of files that share one base path: base +
// ".qbx", ".qoc", ".qdb", ".qob", always in this order; only existing files
// are touched. Copies never overwrite.
// Any thread, but callers hold the mailbox's lock (CMailboxLock) while they
// copy or remove a live mailbox; the CEnv passed must outlive the call.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class CRunObserver;

inline constexpr const char* BackupQuestion =
    "Quorvik recommends you to take backup of the mailbox before performing this operation.\n"
    "Do you want to take backup now?";
inline constexpr const char* BackupFolderTitle = "Backup mailbox in folder";

// Deletes each existing file of the set. A pair held by another opener, or a
// file that exists but cannot be deleted, throws CFileException, which ends
// the calling run; in the second case the files before it are gone, the ones
// after it untouched. An empty base touches nothing.
void RemoveMailboxFiles(const std::string& strBase, CEnv* pEnv);

// The bytes of the mailbox's data and index files together; a file that is
// missing or cannot be looked at counts 0. Any thread.
uint64_t MailboxPairSize(const std::string& strBase, CEnv* pEnv);

// Copies each existing file of strSource's set to the same extension of
// strTarget, never overwriting. Success when every source file that exists
// was copied; each copy is whole and on the disk under its name. Otherwise
// the first failure; the other files are still tried.
CStatus CopyMailboxFiles(const std::string& strSource, const std::string& strTarget, CEnv* pEnv);

// A path like strPath whose file does not exist yet: characters that cannot
// stand in a file name are removed, the stem is cut to 50 characters, and
// "1", "2", ... is put before the extension until the name is free.
std::string MakeUniqueFileName(const std::string& strPath, CEnv* pEnv);

// A base path like strBase, cleaned and cut as MakeUniqueFileName does with
// a file's stem, for which none of base + each of arrExtensions exists: the
// first of base, base + "1", base + "2", ... that is free for all of them, so
// that copies of several files of one mailbox share one name.
std::string MakeUniqueBasePath(const std::string& strBase, std::initializer_list<std::string_view> arrExtensions,
                               CEnv* pEnv);

// Asks whether to take a backup and, on Yes, which folder. True with the
// folder (ending with the separator) in *pstrFolder; false on No or Cancel,
// leaving *pstrFolder unchanged. An empty choice means the working directory;
// when that is unknown too, there is no folder and the result is false.
bool AskForBackupFolder(CRunObserver& observer, const std::string& strWorkingDir, std::string* pstrFolder);
