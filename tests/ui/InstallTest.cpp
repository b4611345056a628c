// What "cmake --install" lays out: the program folder with both programs and
// what they load from it, links in bin, the desktop entry and the icon; and
// a program started through its link finds its real folder.
#include "CommandRunner.h"
#include "WizardTestSupport.h"

#include <filesystem>

namespace fs = std::filesystem;

TEST(WizardInstall, ProgramFolderLinksAndDesktopEntry)
{
    WizardTest::CInstallation inst;
    inst.AddMailbox("Inbox", 2);
    const std::string strPrefix = inst.m_dir.Path("prefix");
    const CommandResult install =
        RunCommand(PELLOQUIN_CMAKE_COMMAND, {"--install", PELLOQUIN_BUILD_DIR, "--prefix", strPrefix});
    ASSERT_EQ(install.nExitCode, 0) << install.strOut << install.strErr;

    for (const char* pszFile : {"lib/pelloquin/WizardPelloquin", "lib/pelloquin/pelloquin", "lib/pelloquin/libjxw2k.so",
                                "lib/pelloquin/libboxshift.so", "lib/pelloquin/Pelloquin.ini",
                                "lib/pelloquin/Pelloquin.htm", "share/applications/WizardPelloquin.desktop",
                                "share/icons/hicolor/scalable/apps/pelloquin.svg"})
        EXPECT_TRUE(fs::is_regular_file(strPrefix + "/" + pszFile)) << pszFile;
    for (const char* pszProgram : {"WizardPelloquin", "pelloquin"}) {
        const fs::path link = strPrefix + "/bin/" + pszProgram;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::canonical(link), fs::canonical(strPrefix + "/lib/pelloquin/" + pszProgram));
    }

    // Through its link, the program takes the start-up helper from its real
    // folder: without it no working directory would be known.
    const CommandResult list = RunCommand(strPrefix + "/bin/pelloquin", {"list"},
                                          {{"PELLOQUIN_ZVL_WORKDIR", inst.WorkDir()}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(list.nExitCode, 0) << list.strErr;
    EXPECT_NE(list.strOut.find("Inbox"), std::string::npos) << list.strOut;
}
