// The progress bar the runs drive, drawn from the toolkit-free CProgressBar
// that holds its rules (16-bit range, wrap past the end). An empty range
// shows an empty bar (never a busy one, which would keep animating and
// waking the pump), and the bar shows no percentage. It repaints itself only
// when a change alters what it shows, so a run that steps once per message
// is not slowed by it. User-interface thread only.
#pragma once

#include "maintenance/ProgressBar.h"

#include <QProgressBar>

class CProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CProgressCtrl(QWidget* pParent = nullptr);

    // Shows bar's range and position.
    void Show(const CProgressBar& bar);
    int GetPos() const;
};
