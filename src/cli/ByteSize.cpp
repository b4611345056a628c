/*
 * Scales a byte count by 1024 and words it with one decimal, or returns the plain number.
 */
#include "ByteSize.h"

#include <array>
#include <cstdio>

std::string CByteSize::Text(uint64_t nBytes, bool bExact)
{
    if (bExact || nBytes < 1024)
        return std::to_string(nBytes) + (bExact ? "" : " B");
    static constexpr std::array<const char*, 6> Units = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double dValue = static_cast<double>(nBytes) / 1024.0;
    size_t nUnit = 0;
    // 1023.96 KiB would print as "1024.0 KiB": it belongs to the next unit.
    while (dValue >= 1023.95 && nUnit + 1 < Units.size()) {
        // 1048575 bytes start as 1023.999 KiB, pass the limit and come out as 1.0 MiB.
        dValue /= 1024.0;
        ++nUnit;
    }
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f %s", dValue, Units[nUnit]);
    return szText;
}
