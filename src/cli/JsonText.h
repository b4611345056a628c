// Stored texts are 8-bit bytes in no particular encoding. For JSON output each
// byte becomes the code point of the same value (U+0000 to U+00FF), so every
// byte survives the round trip: decode the JSON string and take each code
// point as a byte.
#pragma once

#include <string>
#include <string_view>

std::string BytesToJsonText(std::string_view strBytes);
