// Where the running program's file lives, so that it can find the files
// installed beside it.
#pragma once

#include <string>

// The full path of the running program's file, or "" when it cannot be read.
std::string GetProgramPath();
