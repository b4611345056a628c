// What became of an operation on a file: success, or why it failed. A failure
// keeps the cause the user is told about (FileErrorCause), the path it met,
// and the system's own words for it (the text of its errno), so that
// "Read-only file system" is never lost on the way up. Made where the system
// call fails; turned into words only where a front end shows it.
// A plain value: copied freely, used on any thread.
#pragma once

#include "FileErrorCause.h"

#include <string>

class CStatus {
public:
    // Success.
    CStatus() = default;

    static CStatus Ok() { return CStatus(); }
    // A failure for cause at strPath; strDetail is the system's words where
    // they say more than the cause. FileErrorCause::None gives success.
    static CStatus Failure(FileErrorCause cause, std::string strPath, std::string strDetail = std::string());
    // The failure errno nErrno stands for, met at strPath (0 gives success).
    // The system's words are kept unless they only repeat the cause ("No
    // such file or directory" for NotFound).
    static CStatus FromErrno(int nErrno, std::string strPath);

    bool IsOk() const { return m_cause == FileErrorCause::None; }
    FileErrorCause GetCause() const { return m_cause; }
    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetDetail() const { return m_strDetail; }
    bool operator==(FileErrorCause cause) const { return m_cause == cause; }

    // The sentence the file-error box shows ("Access to F was denied.");
    // "" for success.
    std::string BoxText() const;
    // The sentence followed by the system's words where they say more:
    // "Access to F was denied. (Read-only file system)".
    std::string Text() const { return TextFor(m_strPath); }
    // The same, naming strPath instead: the file the user knows, where the
    // failure met a temporary one standing in for it.
    std::string TextFor(const std::string& strPath) const;
    // A stable name of the cause for machine-read output: "ok", "not-found",
    // "bad-path", "too-many-open-files", "access-denied", "in-use", "locked",
    // "disk-full" or "io-error".
    const char* Code() const;

private:
    FileErrorCause m_cause = FileErrorCause::None;
    std::string m_strPath;
    std::string m_strDetail;
};
