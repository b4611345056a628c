#include "HelpFormatter.h"

namespace {

// The program's options that are not passed on to a command's help: each
// command has its own --help, and --version is the program's alone.
bool IsPassedOn(const CLI::Option* pOption)
{
    return pOption->get_name() != "--help" && pOption->get_name() != "--version";
}

} // namespace

std::string CHelpFormatter::make_footer(const CLI::App* pApp) const
{
    const CLI::App* pParent = pApp->get_parent();
    if (pParent == nullptr)
        return CLI::Formatter::make_footer(pApp);
    const std::vector<const CLI::Option*> arrGlobal = pParent->get_options(
        [](const CLI::Option* pOption) { return IsPassedOn(pOption) && pOption->nonpositional(); });
    return (arrGlobal.empty() ? std::string() : make_group(GlobalGroupTitle, false, arrGlobal) + "\n") +
           CLI::Formatter::make_footer(pApp);
}

std::string CHelpFormatter::make_option_opts(const CLI::Option* pOption) const
{
    if (!pOption->get_option_text().empty())
        return CLI::Formatter::make_option_opts(pOption);
    std::string strOpts;
    // A positional's own name (MAILBOX, FILE) already says what it is.
    const std::string strValue = PlainValueName(pOption->get_type_name());
    if (pOption->get_type_size() != 0 && pOption->nonpositional() && !strValue.empty())
        strOpts += " " + strValue;
    if (pOption->get_type_size() != 0 && pOption->get_expected_max() == CLI::detail::expected_max_vector_size)
        strOpts += " ...";
    if (pOption->get_required())
        strOpts += " (required)";
    if (!pOption->get_excludes().empty()) {
        strOpts += " (not with";
        for (const CLI::Option* pExcluded : pOption->get_excludes())
            strOpts += " " + pExcluded->get_name();
        strOpts += ")";
    }
    return strOpts;
}

std::string CHelpFormatter::PlainValueName(const std::string& strTypeName)
{
    std::string strName = strTypeName;
    const size_t nColon = strName.find(':');
    if (nColon != std::string::npos)
        strName.erase(0, nColon + 1);
    const size_t nEnd = strName.find_first_of(" [");
    if (nEnd != std::string::npos)
        strName.erase(nEnd);
    // The library's names of plain types, said as a person would.
    if (strName == "UINT" || strName == "INT")
        return "N";
    if (strName == "FLOAT")
        return "NUMBER";
    return strName;
}
