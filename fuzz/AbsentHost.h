// The host program as every fuzz run sees it: never running, so a run never
// asks to close it and never waits. Any thread.
#pragma once

#include "platform/HostProcesses.h"

class CAbsentHost final : public CHostProcesses {
public:
    std::vector<int> FindInstances() override { return {}; }
    bool RequestClose(int) override { return false; }
    uint64_t NowMillis() override { return 0; }
    void SleepMillis(unsigned) override {}
};
