// What a migration run needs from the page it runs on: the status line, the
// progress bar, the one-event pump through which Abort is seen, and the
// message boxes of the host guard. The wizard's migration page, the command
// line and the tests each implement it.
#pragma once

#include "maintenance/UserPrompts.h"

#include <string>

class CMigrationProgress : public CUserPrompts {
public:
    // The page's status line.
    virtual void SetLabel(const std::string& strText) = 0;

    // Progress bar: range 0..nUpper (0 <= nUpper < 65536), step size, one
    // step forward (a step past the end of the range starts the bar again
    // from 0), and a position set directly.
    virtual void SetProgressRange(int nUpper) = 0;
    virtual void SetProgressStep(int nStep) = 0;
    virtual void StepProgress() = 0;
    virtual void SetProgressPos(int nPos) = 0;

    // Handles at most one pending user-interface event; a click on Abort
    // reaches the page here.
    virtual void PumpMessages() = 0;
};
