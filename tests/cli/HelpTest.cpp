// Each command's --help as a user reads it: the options every command takes
// are there too, and values are named plainly.
#include "CommandRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the built program with --help and searches its captured output for fixed texts, for the
// bare program as well as for the names in the list below. The first test goes through that whole
// list, so a command left out of it goes unchecked there; the other two ask the program itself and
// a few single commands. A failed expectation prints the output it searched.
const std::vector<std::string> Commands = {
    "list", "verify", "compact", "repair", "backup", "clean", "migrate-mailboxes", "migrate-templates",
    "show", "add",    "log"};

// Words of the option library's own type and unit tables, which mean nothing
// to a user.
const std::vector<std::string> LibraryJargon = {"TEXT", "UINT", "INT:", "kb(=1024b)", "Excludes:", "REQUIRED"};

TEST(HelpTest, EveryCommandsHelpListsTheOptionsOfEveryCommandInPlainWords)
{
    for (const std::string& strCommand : Commands) {
        // Names the command in each failure of this round, as the output alone may not tell which
        // one was asked.
        SCOPED_TRACE(strCommand);
        const CommandResult result = RunCommand(PELLOQUIN_BINARY, {strCommand, "--help"});
        EXPECT_EQ(result.nExitCode, 0) << result.strErr;
        EXPECT_NE(result.strOut.find("--workdir DIR"), std::string::npos) << result.strOut;
        for (const std::string& strJargon : LibraryJargon)
            EXPECT_EQ(result.strOut.find(strJargon), std::string::npos) << strJargon << " in:\n" << result.strOut;
    }
}

TEST(HelpTest, TheProgramsHelpNamesItsOwnOptionsOnce)
{
    const CommandResult result = RunCommand(PELLOQUIN_BINARY, {"--help"});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    const size_t nFirst = result.strOut.find("--workdir DIR");
    ASSERT_NE(nFirst, std::string::npos) << result.strOut;
    // Searching from one character past the first hit finds a second mention. DIR is left off, so
    // one with another value name counts too.
    EXPECT_EQ(result.strOut.find("--workdir", nFirst + 1), std::string::npos) << result.strOut;
}

TEST(HelpTest, ValuesAreNamedByWhatTheyAre)
{
    const struct {
        std::string strCommand;
        std::string strShown;
    } arrCases[] = {
        {"compact", "--min-reclaim SIZE|PERCENT%"},
        {"compact", "--backup-to DIR (not with --no-backup)"},
        {"add", "--header FILE (required)"},
        {"log", "--lines LINES"},
        {"add", "--state N"},
    };
    for (const auto& testCase : arrCases) {
        const CommandResult result = RunCommand(PELLOQUIN_BINARY, {testCase.strCommand, "--help"});
        EXPECT_NE(result.strOut.find(testCase.strShown), std::string::npos) << testCase.strShown << " not in:\n"
                                                                            << result.strOut;
    }
}

} // namespace
