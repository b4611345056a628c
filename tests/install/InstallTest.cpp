// "cmake --install" of this build into a fresh prefix, as a user or the
// Debian package does it: every piece in its place, the installed program
// runs through its link, and the desktop entry, the AppStream metadata and
// the systemd units pass their own tools' checks.
#include "CommandRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture for each test, so every test installs again into its own folder
// and cannot see what another one left there.
class InstallTest : public testing::Test {
protected:
    // The install step copies what is already built and builds nothing itself, so the build folder
    // has to be complete before these tests run. The constructor only stores the result; each test
    // asserts the exit code before it looks at any file.
    InstallTest()
        : m_install(RunCommand(CMAKE_COMMAND, {"--install", PELLOQUIN_BUILD_DIR, "--prefix", m_dir.Path("usr")}))
    {
    }

    std::string Installed(const std::string& strRelative) const { return m_dir.Path("usr/" + strRelative); }

    // Must be declared before m_install: members are initialized in this order, and the install
    // command uses this folder's path.
    CTempDir m_dir;
    CommandResult m_install;
};

TEST_F(InstallTest, EveryPieceIsInItsPlace)
{
    // Stops here on failure, since otherwise each missing file would be reported in place of the
    // install's own message.
    ASSERT_EQ(m_install.nExitCode, 0) << m_install.strOut << m_install.strErr;
    std::vector<std::string> arrFiles = {
        "lib/pelloquin/pelloquin",
        "lib/pelloquin/libjxw2k.so",
        "lib/pelloquin/libboxshift.so",
        "lib/pelloquin/Pelloquin.ini",
        "lib/pelloquin/Pelloquin.htm",
        "share/man/man1/pelloquin.1.gz",
        "share/bash-completion/completions/pelloquin",
        "lib/systemd/user/pelloquin-compact.service",
        "lib/systemd/user/pelloquin-compact.timer",
        "share/doc/pelloquin/copyright",
        "share/doc/pelloquin/CHANGELOG.md",
    };
    // The wizard is optional in a build, so its files are asked for only when it was built.
    if (WIZARD_BUILT) {
        for (const std::string strWizardFile :
             {"lib/pelloquin/WizardPelloquin", "share/man/man1/WizardPelloquin.1.gz",
              "share/applications/WizardPelloquin.desktop", "share/metainfo/com.quorvik.Pelloquin.metainfo.xml",
              "share/icons/hicolor/scalable/apps/pelloquin.svg", "share/icons/hicolor/16x16/apps/pelloquin.png",
              "share/icons/hicolor/48x48/apps/pelloquin.png", "share/icons/hicolor/256x256/apps/pelloquin.png"})
            arrFiles.push_back(strWizardFile);
    }
    // A missing file gives false and no exception, so the loop goes on and one run names every
    // missing piece.
    for (const std::string& strFile : arrFiles)
        EXPECT_TRUE(fs::is_regular_file(Installed(strFile))) << strFile;
    // The manual pages are compressed, as man and Debian want them.
    EXPECT_EQ(ReadWholeFile(Installed("share/man/man1/pelloquin.1.gz")).substr(0, 2), "\x1f\x8b");
}

TEST_F(InstallTest, TheProgramsRunThroughTheirLinksInBin)
{
    ASSERT_EQ(m_install.nExitCode, 0) << m_install.strErr;
    std::vector<std::string> arrPrograms = {"pelloquin"};
    if (WIZARD_BUILT)
        arrPrograms.push_back("WizardPelloquin");
    for (const std::string& strProgram : arrPrograms) {
        EXPECT_TRUE(fs::is_symlink(Installed("bin/" + strProgram))) << strProgram;
        // read_symlink returns the stored text without following it. The target has to be
        // relative, so that the link still works under another prefix or in a staging folder.
        EXPECT_EQ(fs::read_symlink(Installed("bin/" + strProgram)), "../lib/pelloquin/" + strProgram);
    }
    const CommandResult version = RunCommand(Installed("bin/pelloquin"), {"--version"});
    EXPECT_EQ(version.nExitCode, 0) << version.strErr;
    // The version is joined to the text by the compiler, so the macro has to be a string literal.
    EXPECT_EQ(version.strOut, "pelloquin " PELLOQUIN_VERSION "\n");
}

TEST_F(InstallTest, TheScheduledServiceRunsTheInstalledProgramAndTheUnitsPassSystemdsCheck)
{
    ASSERT_EQ(m_install.nExitCode, 0) << m_install.strErr;
    const std::string strService = ReadWholeFile(Installed("lib/systemd/user/pelloquin-compact.service"));
    // The leading line break requires the setting to start its line, so a commented-out one would
    // not match. The path must contain this test's prefix, which shows that it was filled in at
    // install time.
    EXPECT_NE(strService.find("\nExecStart=" + Installed("bin/pelloquin") +
                              " compact --all --min-reclaim 20% --if-host-closed "),
              std::string::npos)
        << strService;
    // systemd's user manager wants a runtime folder of the user's own, and its
    // check looks up the units' manual page, which is below the prefix.
    m_dir.MakeDir("runtime");
    // The permissions are replaced, not added to, so group and others lose what the default mode
    // gave them.
    fs::permissions(m_dir.Path("runtime"), fs::perms::owner_all);
    // The colon at the end of MANPATH makes man search its usual folders after the one below the
    // prefix.
    const CommandResult verify =
        RunCommand("/usr/bin/systemd-analyze",
                   {"verify", "--user", Installed("lib/systemd/user/pelloquin-compact.service"),
                    Installed("lib/systemd/user/pelloquin-compact.timer")},
                   {{"XDG_RUNTIME_DIR", m_dir.Path("runtime")}, {"MANPATH", Installed("share/man") + ":"}});
    EXPECT_EQ(verify.nExitCode, 0) << verify.strOut << verify.strErr;
    // Warnings need not change the exit code, so the error output has to be empty as well.
    EXPECT_EQ(verify.strErr, "");
}

TEST_F(InstallTest, TheDesktopEntryAndTheMetadataPassTheirValidators)
{
    // The check stands first, so a build without the wizard is reported as skipped and not as a
    // failure over a missing file.
    if (!WIZARD_BUILT)
        GTEST_SKIP() << "the wizard is not built: no desktop entry is installed";
    ASSERT_EQ(m_install.nExitCode, 0) << m_install.strErr;
    const CommandResult desktop =
        RunCommand("/usr/bin/desktop-file-validate", {Installed("share/applications/WizardPelloquin.desktop")});
    EXPECT_EQ(desktop.nExitCode, 0) << desktop.strOut << desktop.strErr;
    // Both streams are joined, so a hint from the validator fails the test even when its exit code
    // is zero.
    EXPECT_EQ(desktop.strOut + desktop.strErr, "");
    // The option --no-net keeps the result independent of a network connection. Only the exit code
    // is judged here, so remarks that leave it at zero are accepted.
    const CommandResult metainfo =
        RunCommand("/usr/bin/appstreamcli",
                   {"validate", "--no-net", Installed("share/metainfo/com.quorvik.Pelloquin.metainfo.xml")});
    EXPECT_EQ(metainfo.nExitCode, 0) << metainfo.strOut << metainfo.strErr;
}

// As a package build installs: into a staging folder (DESTDIR) for the final
// prefix /usr. Every file lands below the staging folder, and what names an
// installed path names the final one.
TEST(StagedInstallTest, EverythingLandsBelowTheStagingFolderAndNamesTheFinalPaths)
{
    // The fixture is not used here, because its constructor installs directly into a prefix and
    // sets no DESTDIR.
    const CTempDir dir;
    // DESTDIR is put in front of the absolute prefix, so a file meant for /usr/bin is written to
    // stage/usr/bin.
    const CommandResult install = RunCommand(CMAKE_COMMAND, {"--install", PELLOQUIN_BUILD_DIR, "--prefix", "/usr"},
                                             {{"DESTDIR", dir.Path("stage")}});
    // Without a successful install the staging folder may not exist, and the directory iterator
    // below would throw.
    ASSERT_EQ(install.nExitCode, 0) << install.strOut << install.strErr;

    std::vector<std::string> arrTop;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path("stage")))
        arrTop.push_back(entry.path().filename());
    // Exactly one entry is allowed, so a file installed outside the prefix, for example in
    // stage/etc, fails here. The order in which the folder is read does not matter for a single
    // name.
    EXPECT_EQ(arrTop, std::vector<std::string>{"usr"});
    std::vector<std::string> arrFiles = {"usr/lib/pelloquin/pelloquin", "usr/share/man/man1/pelloquin.1.gz",
                                         "usr/lib/systemd/user/pelloquin-compact.service"};
    if (WIZARD_BUILT)
        arrFiles.push_back("usr/share/applications/WizardPelloquin.desktop");
    for (const std::string& strFile : arrFiles)
        EXPECT_TRUE(fs::is_regular_file(dir.Path("stage/" + strFile))) << strFile;
    // The same relative target as in a direct install; the staging folder must not appear in it,
    // as it is gone from the final path.
    EXPECT_EQ(fs::read_symlink(dir.Path("stage/usr/bin/pelloquin")), "../lib/pelloquin/pelloquin");
    const std::string strService = ReadWholeFile(dir.Path("stage/usr/lib/systemd/user/pelloquin-compact.service"));
    // The service names /usr/bin and not the staging folder, because the unit runs only after the
    // package is unpacked at its final place.
    EXPECT_NE(strService.find("\nExecStart=/usr/bin/pelloquin compact "), std::string::npos) << strService;
}

} // namespace
