// The folders the user's desktop keeps for programs, as the XDG base
// directory rules name them. Any thread.
#pragma once

#include <string>

class CUserFolders {
public:
    // Where programs keep state worth keeping but not worth backing up,
    // such as logs: $XDG_STATE_HOME when it is an absolute path, else
    // ~/.local/state; "" when neither is known. Never ends with '/'.
    static std::string StateFolder();
};
