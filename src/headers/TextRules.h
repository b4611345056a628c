// Byte-string rules shared by the header parser and the store: white space
// trimming and lower-casing as the host program applies them. Lower-casing
// maps ASCII letters only, which never changes a text's length.
#pragma once

#include <string>
#include <string_view>

namespace TextRules {

// Space, tab, carriage return, line feed, vertical tab, form feed.
bool IsWhiteSpace(char c);
std::string Trim(std::string_view strText);
std::string ToLower(std::string_view strText);
// Replaces every occurrence of strFrom (non-empty) by strTo, left to right.
std::string ReplaceAll(std::string_view strText, std::string_view strFrom, std::string_view strTo);
// Joins continuation lines that begin with a tab: every "\r\n\t", then every
// "\n\t", becomes one space.
std::string JoinTabContinuations(std::string_view strText);

} // namespace TextRules
