/*
 * Keeps the earliest failure; later reports return early until Clear resets flag and text.
 */
#include "RecordingFileErrorReporter.h"

void CRecordingFileErrorReporter::ReportFileError(const CStatus& status)
{
    if (m_bReported)
        return;
    m_bReported = true;
    m_strFirst = status.BoxText();
}

void CRecordingFileErrorReporter::Clear()
{
    m_bReported = false;
    m_strFirst.clear();
}
