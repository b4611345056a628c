/*
 * Builds failure values from errno numbers and turns them into text. FromErrno maps the number to
 * a cause and keeps the system's message only where OnlyRepeatsCause finds that it adds something.
 * The text methods then combine cause, path and that detail on demand.
 */
#include "Status.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// The errno each cause is made of when nothing more is to be said.
bool OnlyRepeatsCause(FileErrorCause cause, int nErrno)
{
    switch (cause) {
    case FileErrorCause::NotFound:
        return nErrno == ENOENT;
    case FileErrorCause::AccessDenied:
        return nErrno == EACCES || nErrno == EPERM;
    // The errno a non-blocking flock() gives when another open holds the lock.
    case FileErrorCause::SharingViolation:
        return nErrno == EWOULDBLOCK;
    case FileErrorCause::DiskFull:
        return nErrno == ENOSPC;
    case FileErrorCause::TooManyOpenFiles:
        return nErrno == EMFILE || nErrno == ENFILE;
    // These causes have no errno that says just the same, so the system's message is kept for
    // them.
    case FileErrorCause::None:
    case FileErrorCause::BadPath:
    case FileErrorCause::LockViolation:
    case FileErrorCause::Generic:
        break;
    }
    return false;
}

} // namespace

CStatus CStatus::Failure(FileErrorCause cause, std::string strPath, std::string strDetail)
{
    CStatus status;
    // Success carries neither path nor detail, even when the caller passed them.
    if (cause == FileErrorCause::None)
        return status;
    status.m_cause = cause;
    status.m_strPath = std::move(strPath);
    status.m_strDetail = std::move(strDetail);
    return status;
}

CStatus CStatus::FromErrno(int nErrno, std::string strPath)
{
    const FileErrorCause cause = FileErrorCauseFromErrno(nErrno);
    // EACCES leaves the detail empty, while an errno such as EROFS keeps "Read-only file system".
    return Failure(cause, std::move(strPath),
                   OnlyRepeatsCause(cause, nErrno) ? std::string()
                                                   : std::error_code(nErrno, std::generic_category()).message());
}

std::string CStatus::BoxText() const
{
    // Leaves the detail out; TextFor is the one that adds it.
    return IsOk() ? std::string() : FileErrorText(m_cause, m_strPath);
}

std::string CStatus::TextFor(const std::string& strPath) const
{
    if (IsOk())
        return std::string();
    std::string strText = FileErrorText(m_cause, strPath);
    if (!m_strDetail.empty())
        strText += " (" + m_strDetail + ")";
    return strText;
}

const char* CStatus::Code() const
{
    switch (m_cause) {
    case FileErrorCause::None:
        return "ok";
    case FileErrorCause::NotFound:
        return "not-found";
    case FileErrorCause::BadPath:
        return "bad-path";
    case FileErrorCause::TooManyOpenFiles:
        return "too-many-open-files";
    case FileErrorCause::AccessDenied:
        return "access-denied";
    case FileErrorCause::SharingViolation:
        return "in-use";
    case FileErrorCause::LockViolation:
        return "locked";
    case FileErrorCause::DiskFull:
        return "disk-full";
    case FileErrorCause::Generic:
        break;
    }
    // Reached for Generic. Programs read these names, so changing one breaks its readers.
    return "io-error";
}
