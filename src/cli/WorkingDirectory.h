// Where a command finds Zarvell's working directory: the --workdir option,
// or else what the start-up helper beside the program names.
#pragma once

#include "platform/Env.h"

#include <string>

// The working directory from strGiven, or else from the start-up helper,
// ending with the separator. False (after telling why on standard error)
// when there is none, the settings name a relative one, or it is missing or
// not a folder; bQuiet: without telling.
bool ResolveWorkingDir(CEnv* pEnv, const std::string& strGiven, std::string* pstrDir, bool bQuiet = false);
