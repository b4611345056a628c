#include "FileException.h"

#include <utility>

CFileException::CFileException(FileErrorCause cause, std::string strPath)
    : std::runtime_error(FileErrorText(cause, strPath)), m_cause(cause), m_strPath(std::move(strPath))
{
}
