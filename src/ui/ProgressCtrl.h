// The progress bar the runs drive, drawn from the toolkit-free CProgressBar
// that holds its rules (16-bit range, wrap past the end). An empty range
// shows an empty bar (never a busy one, which would keep animating and
// waking the pump), and the bar shows no percentage. It repaints itself only
// when a change alters what it shows, so a run that steps once per message
// is not slowed by it. User-interface thread only.
#pragma once

#include "maintenance/ProgressBar.h"

#include <QProgressBar>

// The name a screen reader gives every progress bar of the wizard.
inline constexpr const char* ProgressAccessibleName = "Progress";

class CProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CProgressCtrl(QWidget* pParent = nullptr);

    // Shows bar's range and position.
    void Show(const CProgressBar& bar);
    // nDone of nTotal, in a range of its own until the next Show: how much
    // of a run's work was done once it has ended. Empty for no total.
    void ShowDone(int nDone, int nTotal);
    int GetPos() const;
};
