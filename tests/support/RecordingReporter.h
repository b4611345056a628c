// Records the file-error texts the code under test reports, instead of
// printing them, when it is handed down in the services bundle.
#pragma once

#include "platform/FileErrorReporter.h"

#include <string>
#include <vector>

class CRecordingReporter final : public CFileErrorReporter {
public:
    CRecordingReporter() = default;
    CRecordingReporter(const CRecordingReporter&) = delete;
    CRecordingReporter& operator=(const CRecordingReporter&) = delete;

    void ReportFileError(const CStatus& status) override { m_arrTexts.push_back(status.BoxText()); }

    std::vector<std::string> m_arrTexts;
};
