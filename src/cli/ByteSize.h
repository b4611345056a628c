// Sizes as the command line prints them: short and binary-prefixed for
// people ("45.0 MiB"), or the exact number of bytes when asked for.
#pragma once

#include <cstdint>
#include <string>

class CByteSize {
public:
    virtual ~CByteSize() = default;

    // "512 B", "1.5 KiB", "45.0 MiB", ...; with bExact the plain number.
    static std::string Text(uint64_t nBytes, bool bExact);
};
