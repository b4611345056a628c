// The wizard's progress bar, as a value without a toolkit, driven by the
// page's side of a run (CPageRunObserver, and the migration page). Its rules
// are those of the bar the wizard was first written for; the command line
// shows a run's true figures instead:
// - the range keeps only the low 16 bits of what a run asks for;
// - a new range keeps the position when it still fits, else starts empty;
// - a step past the end starts again from empty;
// - a position set directly is held within the range.
// Any thread, one at a time.
#pragma once

class CProgressBar {
public:
    // How many ranges the kept bits tell apart: a range of RangeSpan or more
    // shows as its remainder by RangeSpan.
    static constexpr int RangeSpan = 0x10000;

    void SetRange(int nUpper);
    void SetStep(int nStep) { m_nStep = nStep; }
    void Step();
    void SetPos(int nPos);

    int GetUpper() const { return m_nUpper; }
    int GetPos() const { return m_nPos; }

private:
    int m_nUpper = 0;
    int m_nStep = 1;
    int m_nPos = 0;
};
