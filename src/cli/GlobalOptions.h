// Options every command takes, before or after its name, and the services
// main hands every command.
#pragma once

#include "platform/Services.h"

#include <string>

struct GlobalOptions {
    // --workdir: Zarvell's working directory; "" for what the start-up helper names.
    std::string strWorkDir;
    Services services;
};
