// What the wizard's processing and migration pages share to show how far a
// run got and to hear Abort: the progress bar (one CProgressBar, so its
// rules live in one place), the abort flag (kept here and nowhere else) and
// the pump through which a click on Abort arrives.
//
// UI thread only. The page's side of a run pumps between units of work and
// reads IsAbortRequested there; the page's Abort button calls RequestAbort.
#pragma once

#include "maintenance/ProgressBar.h"

#include <algorithm>
#include <cstdint>

class CRunProgress {
public:
    virtual ~CRunProgress() = default;

    void RequestAbort() { m_bAbort = true; }
    // Forgets an Abort pressed before a run starts.
    void ClearAbort() { m_bAbort = false; }
    bool IsAbortRequested() const { return m_bAbort; }

    // Handles at most one pending user-interface event; a click on Abort
    // reaches the page here.
    virtual void PumpMessages() = 0;

    void SetProgressRange(int nUpper)
    {
        m_bar.SetRange(nUpper);
        ShowProgress(m_bar);
    }
    void SetProgressStep(int nStep) { m_bar.SetStep(nStep); }
    void StepProgress()
    {
        m_bar.Step();
        ShowProgress(m_bar);
    }
    void SetProgressPos(int nPos)
    {
        m_bar.SetPos(nPos);
        ShowProgress(m_bar);
    }
    // A run's end: the bar full when every unit of work was done, else
    // showing how many of them were.
    void ShowRunEnded(int nDone, int nTotal)
    {
        if (nTotal <= 0)
            nDone = nTotal = 1;
        // The bar's range is 16 bits wide.
        const int nUpper = std::min(nTotal, CProgressBar::RangeSpan - 1);
        m_bar.SetRange(nUpper);
        m_bar.SetPos(static_cast<int>(static_cast<int64_t>(nDone) * nUpper / nTotal));
        ShowProgress(m_bar);
    }
    const CProgressBar& GetProgress() const { return m_bar; }

protected:
    // Draws the bar after each change of its range or position.
    virtual void ShowProgress(const CProgressBar& bar) = 0;

private:
    CProgressBar m_bar;
    bool m_bAbort = false;
};
