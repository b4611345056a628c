// Options every command takes, before or after its name.
#pragma once

#include <string>

struct GlobalOptions {
    // --workdir: Zarvell's working directory; "" for what the start-up helper names.
    std::string strWorkDir;
};
