// Stored texts are 8-bit bytes in no particular encoding. For JSON output each
// byte becomes the code point of the same value (U+0000 to U+00FF), so every
// byte survives the round trip: decode the JSON string and take each code
// point as a byte.
#pragma once

#include <string>
#include <string_view>

std::string BytesToJsonText(std::string_view strBytes);

// Every line a --json output prints carries the version of its layout under
// this key, first, so that a reader can tell a layout it does not know.
inline constexpr const char* JsonSchemaKey = "schema";
inline constexpr int JsonSchemaVersion = 1;
