/*
 * Copies the box text into what() before the status is moved.
 */
#include "FileException.h"

#include <utility>

CFileException::CFileException(CStatus status) : std::runtime_error(status.BoxText()), m_status(std::move(status))
{
}
