// The real env with a clock the test moves by hand, for what the command
// line redraws at most so often.
#pragma once

#include "platform/EnvWrapper.h"

#include <cstdint>

class CManualClockEnv : public CEnvWrapper {
public:
    CManualClockEnv() : CEnvWrapper(CEnv::Default()) {}
    uint64_t NowMillis() override { return m_nNow; }

    uint64_t m_nNow = 1000;
};
