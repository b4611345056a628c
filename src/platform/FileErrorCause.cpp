/*
 * Reduces an errno value to a cause, then turns a cause and a path into the sentence shown to the
 * user. Many codes share one cause: EROFS becomes AccessDenied, and for /a/b the text reads
 * "Access to /a/b was denied."
 */
#include "FileErrorCause.h"

#include <cerrno>

FileErrorCause FileErrorCauseFromErrno(int nErrno)
{
    switch (nErrno) {
    case 0:
        return FileErrorCause::None;
    case ENOENT:
        return FileErrorCause::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
        return FileErrorCause::BadPath;
    case EMFILE:
    case ENFILE:
        return FileErrorCause::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileErrorCause::AccessDenied;
    // What a non-blocking flock reports while another opener holds the lock. On Linux EAGAIN is
    // the same number, so a second case for it would not compile.
    case EWOULDBLOCK:
        return FileErrorCause::SharingViolation;
    case ENOLCK:
    case EDEADLK:
        return FileErrorCause::LockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileErrorCause::DiskFull;
    // Codes without a case of their own, such as EIO, end in the unknown-error sentence.
    default:
        return FileErrorCause::Generic;
    }
}

std::string FileErrorText(FileErrorCause cause, const std::string& strPath)
{
    switch (cause) {
    case FileErrorCause::NotFound:
        return strPath + " was not found.";
    case FileErrorCause::BadPath:
        return strPath + " contains an invalid path.";
    case FileErrorCause::TooManyOpenFiles:
        return strPath + " could not be opened because there are too many open files.";
    case FileErrorCause::AccessDenied:
        return "Access to " + strPath + " was denied.";
    case FileErrorCause::SharingViolation:
        return "A sharing violation occurred while accessing " + strPath + ".";
    case FileErrorCause::LockViolation:
        return "A locking violation occurred while accessing " + strPath + ".";
    case FileErrorCause::DiskFull:
        return "Disk full while accessing " + strPath + ".";
    // Listed without a default, so that a compiler can warn when a new cause has no sentence.
    case FileErrorCause::None:
    case FileErrorCause::Generic:
        break;
    }
    return "An unknown error occurred while accessing " + strPath + ".";
}

std::string MissingFolderDetail(const std::string& strFolder)
{
    // A fragment, without capital or full stop, unlike the sentences above.
    return "the folder " + strFolder + " does not exist";
}
