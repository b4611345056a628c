#include "ui/ProgressCtrl.h"

#include <algorithm>

CProgressCtrl::CProgressCtrl(QWidget* pParent) : QProgressBar(pParent)
{
    setTextVisible(false);
    setRange(0, 1);
    setValue(0);
}

void CProgressCtrl::Show(const CProgressBar& bar)
{
    // A range of 0..0 would turn the bar into a busy indicator: it is shown
    // as an empty 0..1 instead.
    const int nMaximum = std::max(bar.GetUpper(), 1);
    if (maximum() != nMaximum)
        setRange(0, nMaximum);
    if (value() != bar.GetPos())
        setValue(bar.GetPos());
}

int CProgressCtrl::GetPos() const
{
    return std::max(value(), minimum());
}

void CProgressCtrl::ShowDone(int nDone, int nTotal)
{
    setRange(0, std::max(nTotal, 1));
    setValue(std::clamp(nDone, 0, std::max(nTotal, 1)));
}
