// Records the file-error texts the code under test reports, instead of
// printing them, for as long as it lives.
#pragma once

#include "platform/FileErrorReporter.h"

#include <string>
#include <vector>

class CRecordingReporter final : public CFileErrorReporter {
public:
    CRecordingReporter() { m_pPrevious = SetCurrent(this); }
    ~CRecordingReporter() override { SetCurrent(m_pPrevious); }
    CRecordingReporter(const CRecordingReporter&) = delete;
    CRecordingReporter& operator=(const CRecordingReporter&) = delete;

    void ReportFileError(const std::string& strText) override { m_arrTexts.push_back(strText); }

    std::vector<std::string> m_arrTexts;

private:
    CFileErrorReporter* m_pPrevious;
};
