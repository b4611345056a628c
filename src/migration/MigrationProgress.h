// What the migration page's logic needs from the page it runs on: the status line, the
// progress bar, the abort flag and the one-event pump through which Abort is
// seen (CRunProgress, shared with maintenance), and the message boxes of the
// host guard. The wizard's migration page and the tests implement it.
// UI thread only.
#pragma once

#include "maintenance/RunProgress.h"
#include "maintenance/UserPrompts.h"

#include <string>

class CMigrationProgress : public CUserPrompts, public CRunProgress {
public:
    // The page's status line.
    virtual void SetLabel(const std::string& strText) = 0;
};
