#include "RecordingFileErrorReporter.h"

void CRecordingFileErrorReporter::ReportFileError(const std::string& strText)
{
    if (m_bReported)
        return;
    m_bReported = true;
    m_strFirst = strText;
}

void CRecordingFileErrorReporter::Clear()
{
    m_bReported = false;
    m_strFirst.clear();
}
