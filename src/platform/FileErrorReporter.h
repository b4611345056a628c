// Where a file-open failure that the user must see is told: the command line
// prints it to standard error, the wizard shows a box, tests record it.
// Handed down in the services bundle. Reports arrive on the UI thread (the
// runs' thread).
#pragma once

#include "Status.h"

class CFileErrorReporter {
public:
    virtual ~CFileErrorReporter() = default;
    // status is a failure; its BoxText is what the user is shown.
    virtual void ReportFileError(const CStatus& status) = 0;

    // Prints each report as a line on standard error. Lives for the whole
    // process; any thread.
    static CFileErrorReporter* StandardError();
};
