// The one error that travels across an operation: a file that exists but
// cannot be deleted or otherwise handled ends the whole run that met it.
// Catch it at the top of a run and show its text; nothing else throws.
#pragma once

#include "FileErrorCause.h"

#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    CFileException(FileErrorCause cause, std::string strPath);

    FileErrorCause GetCause() const { return m_cause; }
    const std::string& GetPath() const { return m_strPath; }

private:
    FileErrorCause m_cause;
    std::string m_strPath;
};
