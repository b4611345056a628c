#include "ui/ProgressCtrl.h"

#include <algorithm>

namespace {

constexpr int ProgressRangeMask = 0xFFFF;

} // namespace

CProgressCtrl::CProgressCtrl(QWidget* pParent) : QProgressBar(pParent)
{
    setTextVisible(false);
    setRange(0, 1);
    setValue(0);
}

void CProgressCtrl::SetRange16(int nUpper)
{
    const int nMaximum = nUpper & ProgressRangeMask;
    // A range of 0..0 would turn the bar into a busy indicator: it is shown
    // as an empty 0..1 instead.
    setRange(0, std::max(nMaximum, 1));
    if (nMaximum == 0 || value() < minimum())
        setValue(0);
}

void CProgressCtrl::StepIt()
{
    const int nNext = GetPos() + m_nStep;
    setValue(nNext > maximum() ? minimum() : nNext);
}

void CProgressCtrl::SetPos(int nPos)
{
    setValue(std::clamp(nPos, minimum(), maximum()));
}

int CProgressCtrl::GetPos() const
{
    return std::max(value(), minimum());
}
