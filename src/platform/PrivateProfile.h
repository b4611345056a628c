// Reading settings files of the private-profile kind ("Pelloquin.ini"), by
// the rules of the host program's platform, so that a file written for the
// host reads the same here:
//
// - A UTF-8 byte-order mark at the start is skipped. Lines end at a line
//   feed; blanks, tabs and carriage returns around names and values are
//   white space and are trimmed.
// - A line whose first non-blank character is "[" and that holds a "]"
//   starts a section named by the text between them.
// - In a section, a line holding "=" is a setting: its key is the text
//   before the first "=", its value all the text after it. Nothing else is
//   taken from a value: a ";" or "#" and whatever follows stay part of it,
//   and a line may be of any length.
// - A value that begins and ends with the same quotation mark (" or ') loses
//   those two.
// - Section and key names match without regard to case. The value is that
//   of the first such key in the first such section; a section of the same
//   name further down is not consulted.
// - Any other line (before the first section, without "=", a comment) is no
//   setting and is passed over.
#pragma once

#include "platform/Env.h"

#include <string>

// The value of strKey in section strSection of the file strPath, or
// strDefault when the file cannot be read, or holds no such section or key.
// Only reads; any thread may call it.
std::string ReadProfileString(const std::string& strPath, const std::string& strSection, const std::string& strKey,
                              const std::string& strDefault, CEnv* pEnv);
