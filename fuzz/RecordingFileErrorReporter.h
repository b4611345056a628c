// Takes the file-open failures the store would show the user, so that a fuzz
// target runs silently and can tell whether one happened: the targets give
// the store files that always exist and open, so any report is a fault.
// Used on the fuzzing thread only.
#pragma once

#include "platform/FileErrorReporter.h"

#include <string>

class CRecordingFileErrorReporter final : public CFileErrorReporter {
public:
    // Keeps the first text since the last Clear.
    void ReportFileError(const CStatus& status) override;

    bool HasReport() const { return m_bReported; }
    const std::string& FirstReport() const { return m_strFirst; }
    void Clear();

private:
    bool m_bReported = false;
    std::string m_strFirst;
};
