/*
 * Writes each byte as UTF-8: one byte below 0x80, two from there up.
 */
#include "JsonText.h"

std::string BytesToJsonText(std::string_view strBytes)
{
    std::string strUtf8;
    strUtf8.reserve(strBytes.size() + strBytes.size() / 8);
    for (char c : strBytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            strUtf8.push_back(c);
        } else {
            // 0xE9 gives 0xC3 (top two bits), then 0xA9 (low six).
            strUtf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
            strUtf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return strUtf8;
}
