// The command a mistyped one most likely meant, for the usage error.
#pragma once

#include <string>
#include <vector>

class CCommandSuggestion {
public:
    virtual ~CCommandSuggestion() = default;

    // The name in arrNames nearest to strTyped (fewest single-character
    // insertions, deletions, substitutions and swaps; a prefix of a name is
    // near), or "" when none is near enough to be a typing slip (more than
    // a third of the name, or more than one character of a short one).
    static std::string Nearest(const std::string& strTyped, const std::vector<std::string>& arrNames);
};
