/*
 * Turns name bytes into printable UTF-8 text and back without loss. Escape walks the bytes one
 * valid sequence at a time and writes whatever cannot be printed as a hex escape; Unescape
 * reverses that. Because Escape doubles every backslash, a backslash in its output always starts
 * an escape.
 */
#include "NameText.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at strBytes[n] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when it is not one.
size_t Utf8SequenceLength(const std::string& strBytes, size_t n)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the range
    // tests would fail.
    const auto byteAt = [&strBytes](size_t i) { return static_cast<unsigned char>(strBytes[i]); };
    const unsigned char b = byteAt(n);
    size_t nLength = 0;
    unsigned char nLow = 0x80;
    unsigned char nHigh = 0xBF;
    if (b < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 are left out, as they could only start an overlong form of an ASCII
    // character.
    if (b >= 0xC2 && b <= 0xDF) {
        nLength = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        nLength = 3;
        // The second byte carries the special limits: after 0xE0 it starts at 0xA0 to rule out
        // overlong forms, and after 0xED it ends at 0x9F to rule out surrogates.
        nLow = b == 0xE0 ? 0xA0 : 0x80;
        nHigh = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        nLength = 4;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        nLow = b == 0xF0 ? 0x90 : 0x80;
        nHigh = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so a sequence cut off by the end of the string
    // counts as invalid.
    if (n + nLength > strBytes.size())
        return 0;
    if (byteAt(n + 1) < nLow || byteAt(n + 1) > nHigh)
        return 0;
    for (size_t i = 2; i < nLength; ++i) {
        if (byteAt(n + i) < 0x80 || byteAt(n + i) > 0xBF)
            return 0;
    }
    return nLength;
}

// The value of a hex digit in either case, or -1 for any other character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string CNameText::Escape(const std::string& strBytes)
{
    std::string strText;
    strText.reserve(strBytes.size());
    for (size_t n = 0; n < strBytes.size();) {
        if (strBytes[n] == '\\') {
            strText += "\\\\";
            ++n;
            continue;
        }
        const auto byte = static_cast<unsigned char>(strBytes[n]);
        // A control byte would break the line it is printed on, or move the
        // terminal's cursor.
        const size_t nLength = byte < 0x20 || byte == 0x7F ? 0 : Utf8SequenceLength(strBytes, n);
        if (nLength == 0) {
            char szEscape[8];
            // A lone byte 0xE9 at the end of a name becomes the four characters \xE9. Only one
            // byte is consumed, so the next one is judged afresh.
            std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned char>(strBytes[n]));
            strText += szEscape;
            ++n;
            continue;
        }
        strText.append(strBytes, n, nLength);
        n += nLength;
    }
    return strText;
}

std::string CNameText::Unescape(const std::string& strText)
{
    std::string strBytes;
    strBytes.reserve(strText.size());
    for (size_t n = 0; n < strText.size(); ++n) {
        if (strText[n] != '\\' || n + 1 >= strText.size()) {
            strBytes += strText[n];
            continue;
        }
        if (strText[n + 1] == '\\') {
            strBytes += '\\';
            ++n;
            continue;
        }
        // Both digits must be present: "\x4" at the end of the text stays as typed, while "\x41"
        // gives "A".
        if (strText[n + 1] == 'x' && n + 3 < strText.size() && HexValue(strText[n + 2]) >= 0 &&
            HexValue(strText[n + 3]) >= 0) {
            strBytes += static_cast<char>(HexValue(strText[n + 2]) * 16 + HexValue(strText[n + 3]));
            // The loop's own step adds the fourth character of the escape.
            n += 3;
            continue;
        }
        strBytes += strText[n];
    }
    return strBytes;
}
