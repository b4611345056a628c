// The names of a mailbox's files and of the files that maintenance keeps
// beside them. A mailbox is known by its base path (folder + name, without
// extension); every file name of it is built here and nowhere else.
#pragma once

#include "store/MailboxFormat.h"

#include <string>
#include <string_view>

namespace FileNames {

inline std::string DataFileOf(const std::string& strBase)
{
    return strBase + std::string(MailboxFormat::DataExtension);
}

inline std::string IndexFileOf(const std::string& strBase)
{
    return strBase + std::string(MailboxFormat::IndexExtension);
}

inline std::string FileOf(const std::string& strBase, std::string_view strExtension)
{
    return strBase + std::string(strExtension);
}

// The folder part of a path, up to and including its last separator; "./"
// for a bare name.
inline std::string FolderOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
}

// The last component of a path (a mailbox's name for a base path).
inline std::string NameOf(const std::string& strPath)
{
    return strPath.substr(strPath.rfind('/') + 1);
}

// Below the working directory: the folder of the temporary mailbox and its
// name, which discovery never lists.
inline constexpr std::string_view TempFolderName = "Temp";
inline constexpr std::string_view TempMailboxName = "Repair_Mailbox";

inline std::string TempFolderOf(const std::string& strWorkingDir)
{
    return strWorkingDir + std::string(TempFolderName) + "/";
}

inline std::string TempMailboxOf(const std::string& strWorkingDir)
{
    return TempFolderOf(strWorkingDir) + std::string(TempMailboxName);
}

// The note that names the mailbox whose only complete copy is, for a while,
// the temporary pair at strTempBase.
inline constexpr std::string_view RestoreNoteExtension = ".restore";

inline std::string RestoreNoteOf(const std::string& strTempBase)
{
    return strTempBase + std::string(RestoreNoteExtension);
}

// The note that names the mailbox a finished compact or repair put the
// temporary pair at strTempBase in place of: the pair stays behind as a
// second copy of that mailbox's mail, which the user is told of.
inline constexpr std::string_view LeftCopyNoteExtension = ".from";

inline std::string LeftCopyNoteOf(const std::string& strTempBase)
{
    return strTempBase + std::string(LeftCopyNoteExtension);
}

// The file every maintenance and migration run holds locked, so that only one
// run at a time works on an installation.
inline constexpr std::string_view RunLockName = ".pelloquin.lock";

inline std::string RunLockOf(const std::string& strWorkingDir)
{
    return strWorkingDir + std::string(RunLockName);
}

} // namespace FileNames
