// How every "--help" of the command line reads: each command's help also
// lists the options every command takes (--workdir, given before or after the
// command), and a value is named by what it is (DIR, SIZE, FILE) rather than
// by the option library's types and unit tables ("TEXT:DIR", "UINT:SIZE [b,
// kb(=1024b), ...]"). Set once on the program's App; help is made on the main
// thread.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

class CHelpFormatter : public CLI::Formatter {
public:
    // The title of the section listing the program's own options in a
    // command's help.
    static constexpr const char* GlobalGroupTitle = "Options of every command (before or after its name)";

    // A command's footer: the options of every command, then its own footer.
    std::string make_footer(const CLI::App* pApp) const override;
    std::string make_option_opts(const CLI::Option* pOption) const override;

    // "DIR" for "TEXT:DIR", "SIZE" for "UINT:SIZE [b, kb(=1024b), ...]": the
    // part of a value's type name that says what it is.
    static std::string PlainValueName(const std::string& strTypeName);
};
