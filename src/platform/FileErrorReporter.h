// Where a file-open failure that the user must see is told: the command line
// prints it to standard error, the wizard shows a box, tests record it.
// Reports arrive on the UI thread (the runs' thread); the current reporter
// must stay alive while it is installed.
#pragma once

#include <string>

class CFileErrorReporter {
public:
    virtual ~CFileErrorReporter() = default;
    virtual void ReportFileError(const std::string& strText) = 0;

    // The process-wide reporter; prints to standard error until one is set.
    static CFileErrorReporter* Current();
    // Installs pReporter (nullptr restores the default); returns the previous one.
    static CFileErrorReporter* SetCurrent(CFileErrorReporter* pReporter);
};
