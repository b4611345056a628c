// Reading settings files of the private-profile kind ("Pelloquin.ini"):
// "[section]" lines followed by "key = value" lines. Section and key names
// are matched without regard to case, values come back trimmed, and the
// first occurrence of a key in the first matching section wins, so a file
// written for the host program on another system reads the same here.
#pragma once

#include "platform/Env.h"

#include <string>

// The value of strKey in section strSection of the file strPath, or
// strDefault when the file cannot be read, or holds no such section or key.
// A value enclosed in a matching pair of single or double quotes loses them.
std::string ReadProfileString(const std::string& strPath, const std::string& strSection, const std::string& strKey,
                              const std::string& strDefault, CEnv* pEnv = CEnv::Default());
