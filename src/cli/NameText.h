// Mailbox and folder names as the command line prints and reads them. Names
// on the disk are bytes; they print as UTF-8, with every byte that is not
// part of valid UTF-8 and every control byte (a line break, say) written
// "\xHH", and a backslash written "\\", so any
// printed name (in text or JSON) can be given back as an argument and names
// the same bytes.
#pragma once

#include <string>

class CNameText {
public:
    virtual ~CNameText() = default;

    static std::string Escape(const std::string& strBytes);
    // The bytes an escaped name stands for; a backslash that starts no
    // escape stays as it is.
    static std::string Unescape(const std::string& strText);
};
