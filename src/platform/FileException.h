// The one error that travels across an operation: a file that exists but
// cannot be deleted or otherwise handled ends the whole run that met it.
// Catch it at the top of a run and show its text; nothing else throws.
#pragma once

#include "Status.h"

#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    // status is a failure; what() is the sentence the file-error box shows.
    explicit CFileException(CStatus status);

    const CStatus& GetStatus() const { return m_status; }
    FileErrorCause GetCause() const { return m_status.GetCause(); }
    const std::string& GetPath() const { return m_status.GetPath(); }

private:
    CStatus m_status;
};
