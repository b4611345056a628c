// The least a maintenance run needs around it when a fuzz target drives one:
// every mailbox is chosen, no question is answered Yes, progress goes
// nowhere, and the run is asked to stop once a chosen number of units of
// work has passed, so that a target reaches the abort paths as well as the
// finished ones. Used on the fuzzing thread only.
#pragma once

#include "maintenance/RunObserver.h"

class CFuzzRunObserver final : public CRunObserver {
public:
    // The stop is seen from the nPumps-th pump on (0: from the start); a
    // negative count never stops.
    void AbortAfterPumps(int nPumps);

    bool ShouldProcess(size_t) override { return true; }
    void PumpEvents() override;
    bool AbortRequested() override { return m_bAbort; }
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    void ShowFrameworkBox(const std::string&) override {}
    bool AskYesNo(Question, const std::string&) override { return false; }
    void ShowSystemBox(const std::string&) override {}

private:
    int m_nAbortAfter = -1;
    int m_nPumps = 0;
    bool m_bAbort = false;
};
