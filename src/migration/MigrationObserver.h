// Who follows a migration of old files while it runs, without being a page:
// the wizard's migration page (through CMigrationRunner), the command line
// and the tests each implement it. It answers the host guard's question and
// shows its boxes (CUserPrompts), hands on pending events (a request to stop
// arrives in them), says whether the user asked to stop, and hears how far
// the conversion at work has come.
//
// Called only on the thread that runs the migration (in the wizard, the
// user-interface thread); must outlive the migration it is given to.
#pragma once

#include "maintenance/UserPrompts.h"

// Asked before a migration begins while Zarvell runs.
inline constexpr const char* MigrationHostQuestion =
    "Zarvell needs to be closed before performing this operation.\nDo you want to close ZVL now?";

class CMigrationObserver : public CUserPrompts {
public:
    // Handles pending user-interface events; a request to stop arrives here.
    virtual void PumpMessages() = 0;
    // True once the user asked to stop: a conversion stops at its next
    // progress report.
    virtual bool AbortRequested() const = 0;
    // The conversion at work is at message nCurrent of nTotal, counted from 1.
    virtual void OnProgress(int nCurrent, int nTotal) = 0;
};
