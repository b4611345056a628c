// Byte-string rules shared by the header parser and the store: white space
// trimming and lower-casing as the host program applies them. Lower-casing
// maps ASCII letters only, which never changes a text's length; every other
// byte, NUL and 8-bit bytes included, passes through untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TextRules {

// Space, tab, carriage return, line feed, vertical tab, form feed. Inline:
// trimming asks it of every byte it passes.
inline bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
std::string Trim(std::string_view strText);
// The same cut as Trim, as a view into strText.
std::string_view TrimView(std::string_view strText);

inline char ToLowerByte(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToLower(std::string_view strText);

// Position of the first occurrence, at or after nFrom, of strLowerPattern in
// the lower-cased strText, without making the lower-cased copy;
// std::string::npos when there is none. An upper-case letter in the pattern
// can never match.
std::size_t FindLowered(std::string_view strText, std::string_view strLowerPattern, std::size_t nFrom = 0);

// Replaces every occurrence of strFrom (non-empty) by strTo, left to right.
std::string ReplaceAll(std::string_view strText, std::string_view strFrom, std::string_view strTo);
// Joins continuation lines that begin with a tab: every "\r\n\t", then every
// "\n\t", becomes one space. Works in the given string's own buffer.
std::string JoinTabContinuations(std::string strText);
// Appends strText to strOut with its tab continuations joined as above.
void AppendJoinedTabContinuations(std::string& strOut, std::string_view strText);
// True when strText holds a continuation line that begins with a tab.
bool HasTabContinuation(std::string_view strText);

} // namespace TextRules
