// The progress bar's rules, which the wizard's bar and the command line's
// both draw from.
#include "maintenance/ProgressBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// One scenario and the state it ends in. The name becomes part of the test's name, so it must be
// unique and free of spaces and punctuation.
struct BarCase {
    const char* pszName;
    // Gets a newly made bar, so a scenario relies on nothing but the defaults, such as a step of
    // 1.
    std::function<void(CProgressBar&)> play;
    int nUpper;
    int nPos;
};

void PrintTo(const BarCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class ProgressBarTest : public testing::TestWithParam<BarCase> {};

// Looks only at the final range and position, so each scenario is chosen to end somewhere a wrong
// rule would not.
TEST_P(ProgressBarTest, EndsWhereTheRulesSay)
{
    CProgressBar bar;
    GetParam().play(bar);
    EXPECT_EQ(bar.GetUpper(), GetParam().nUpper);
    EXPECT_EQ(bar.GetPos(), GetParam().nPos);
}

// The 16-bit case sets 65536 + 7 = 65543; dropping everything above the low 16 bits leaves 7 as
// the upper end.
INSTANTIATE_TEST_SUITE_P(Rules, ProgressBarTest,
                         testing::Values(BarCase{"StepsUpToTheEnd",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(3);
                                                     // Positions 1, 2, 3: reaching the end exactly leaves
                                                     // the bar full and does not wrap.
                                                     for (int i = 0; i < 3; ++i)
                                                         b.Step();
                                                 },
                                                 3, 3},
                                         BarCase{"StepPastTheEndStartsAgainFromEmpty",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(3);
                                                     // The fourth step would reach 4, beyond 3, and so
                                                     // puts the bar at 0, not at 1.
                                                     for (int i = 0; i < 4; ++i)
                                                         b.Step();
                                                 },
                                                 3, 0},
                                         BarCase{"RangeKeepsOnlyItsLow16Bits",
                                                 [](CProgressBar& b) { b.SetRange(65536 + 7); }, 7, 0},
                                         BarCase{"NewRangeKeepsAPositionThatFits",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(10);
                                                     b.SetPos(4);
                                                     // 4 still lies within 0 to 5, so the position
                                                     // survives the smaller range.
                                                     b.SetRange(5);
                                                 },
                                                 5, 4},
                                         BarCase{"NewRangeEmptiesAPositionThatDoesNotFit",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(10);
                                                     b.SetPos(8);
                                                     // 8 lies beyond 5, and the bar goes to 0. It is not
                                                     // pulled back to 5, as SetPos would do.
                                                     b.SetRange(5);
                                                 },
                                                 5, 0},
                                         BarCase{"PositionIsHeldWithinTheRange",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(5);
                                                     // A position set too high stops at the upper end, so
                                                     // 9 becomes 5; only stepping wraps.
                                                     b.SetPos(9);
                                                 },
                                                 5, 5},
                                         BarCase{"LargerStepsWrapToo",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(10);
                                                     b.SetStep(4);
                                                     b.Step();
                                                     b.Step();
                                                     // Positions 4 and 8, then 12, which is beyond 10.
                                                     // The result is 0: neither held at 10 nor carried
                                                     // over as a remainder.
                                                     b.Step();
                                                 },
                                                 10, 0},
                                         BarCase{"EmptyRangeStaysEmpty",
                                                 [](CProgressBar& b) {
                                                     b.SetRange(0);
                                                     // With an upper end of 0 a single step is already
                                                     // past it, so the bar wraps to 0 at once.
                                                     b.Step();
                                                 },
                                                 0, 0}),
                         [](const testing::TestParamInfo<BarCase>& info) { return info.param.pszName; });

} // namespace
