// Why a file could not be opened, deleted or written, reduced to the few
// causes a user is told about, and the sentence shown for each.
#pragma once

#include <string>

enum class FileErrorCause {
    None,
    NotFound,
    BadPath,
    TooManyOpenFiles,
    AccessDenied,
    SharingViolation,
    LockViolation,
    DiskFull,
    Generic,
};

// Maps an errno value onto the cause the user is shown.
FileErrorCause FileErrorCauseFromErrno(int nErrno);

// The user-facing sentence for a cause, with strPath in place of the file.
std::string FileErrorText(FileErrorCause cause, const std::string& strPath);

// The system's detail for a path whose folder strFolder does not exist.
std::string MissingFolderDetail(const std::string& strFolder);
