// The progress bar the runs drive: a range of 0..n of which only the low 16
// bits of n count, a step size, and a step that starts the bar again from
// the beginning once it passes the end. An empty range shows an empty bar
// (never a busy one, which would keep animating and waking the pump), and
// the bar shows no percentage. It repaints itself only when a step changes
// what it shows, so a run that steps once per message is not slowed by it.
// User-interface thread only.
#pragma once

#include <QProgressBar>

class CProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CProgressCtrl(QWidget* pParent = nullptr);

    // Range 0..(nUpper & 0xFFFF); the position is kept when it still fits,
    // else the bar starts empty.
    void SetRange16(int nUpper);
    void SetStep(int nStep) { m_nStep = nStep; }
    // One step forward, or back to the beginning past the end.
    void StepIt();
    // The position, held within the range.
    void SetPos(int nPos);
    int GetPos() const;

private:
    int m_nStep = 1;
};
