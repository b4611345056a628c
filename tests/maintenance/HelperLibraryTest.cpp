/*
 * Tests how the helper library is found and loaded, and which working directory it reports from an
 * environment variable or a setting file, along with the folder strings of CAppContext. The real
 * library is loaded from the folder of the test program, so it has to lie there. The fixture
 * points XDG_CONFIG_HOME at a temporary folder, which keeps the settings of the user running the
 * tests out of the results. Environment variables belong to the whole process, so each change is
 * held by a scoped object that undoes it when the test ends.
 */
#include "maintenance/HelperLibrary.h"
#include "maintenance/AppContext.h"
#include "platform/SharedLibrary.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets or unsets an environment variable for one test and restores it after.
class CScopedEnvVar {
public:
    // A null pszValue unsets the variable, which is not the same as setting it to an empty string.
    CScopedEnvVar(const char* pszName, const char* pszValue) : m_strName(pszName)
    {
        // The old value is copied because the pointer from getenv may become invalid once setenv
        // runs. If the variable was not set, m_strOld stays without a value and the destructor
        // unsets it again.
        if (const char* pszOld = std::getenv(pszName))
            m_strOld = pszOld;
        if (pszValue)
            ::setenv(pszName, pszValue, 1);
        else
            ::unsetenv(pszName);
    }
    ~CScopedEnvVar()
    {
        if (m_strOld)
            ::setenv(m_strName.c_str(), m_strOld->c_str(), 1);
        else
            ::unsetenv(m_strName.c_str());
    }
    // A copy would restore the variable a second time, possibly after a later change.
    CScopedEnvVar(const CScopedEnvVar&) = delete;
    CScopedEnvVar& operator=(const CScopedEnvVar&) = delete;

private:
    std::string m_strName;
    std::optional<std::string> m_strOld;
};

// Once set, even to an empty string, this variable takes precedence over the setting file.
constexpr const char* EnvWorkDir = "PELLOQUIN_ZVL_WORKDIR";

class HelperLibraryTest : public testing::Test {
protected:
    // The setting file below a private configuration folder.
    void WriteSettings(const std::string& strText) { m_config.WriteFile("Quorvik/Zarvell.ini", strText); }

    // The order of these two members matters: m_xdg needs the folder's path when it is built, and
    // it is destroyed first, so the variable is restored before the folder goes away.
    CTempDir m_config;
    CScopedEnvVar m_xdg{"XDG_CONFIG_HOME", m_config.Root().c_str()};
};

} // namespace

TEST(SharedLibraryTest, LoadsOnlyByFullPath)
{
    CSharedLibrary library;
    // The system loader would find this library by its bare name, so only a check inside Load can
    // make the call fail.
    EXPECT_FALSE(library.Load("libc.so.6")) << "a bare name went through the search path";
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(library.GetError().empty());
    // A path with a separator is still refused when it is relative, since its meaning depends on
    // the current directory.
    EXPECT_FALSE(library.Load("./" + std::string(HelperLibraryName)));
    EXPECT_FALSE(library.Load(""));
    EXPECT_EQ(library.GetSymbol(HelperEntryPoint), nullptr);

    // The remaining checks need a loaded library, so a failure here ends the test and prints the
    // loader's message.
    ASSERT_TRUE(library.Load(CAppContext::GetModuleFolder() + HelperLibraryName)) << library.GetError();
    EXPECT_NE(library.GetSymbol(HelperEntryPoint), nullptr);
    EXPECT_EQ(library.GetSymbol("NoSuchExport"), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol(HelperEntryPoint), nullptr);
}

TEST(AppContextTest, FoldersEndWithTheSeparator)
{
    const std::string strModule = CAppContext::GetModuleFolder();
    ASSERT_FALSE(strModule.empty());
    EXPECT_EQ(strModule.back(), '/');
    // Joining an empty path adds the trailing separator, and canonical resolves the /proc link to
    // the real program file.
    EXPECT_EQ(fs::path(strModule), fs::canonical("/proc/self/exe").parent_path() / "");

    CAppContext context;
    // Without a working directory the result is a relative path, because the two parts are simply
    // joined.
    EXPECT_EQ(context.GetUserFoldersDirectory(), "UserFolders/");
    context.m_strWorkingDir = "/home/me/Zarvell/";
    EXPECT_EQ(context.GetWorkingDirectory(), "/home/me/Zarvell/");
    EXPECT_EQ(context.GetUserFoldersDirectory(), "/home/me/Zarvell/UserFolders/");
}

TEST_F(HelperLibraryTest, IsTakenFromTheProgramsFolder)
{
    CScopedEnvVar env(EnvWorkDir, "/srv/zarvell");
    CHelperLibrary helper;
    EXPECT_TRUE(helper.IsLoaded());
    EXPECT_TRUE(helper.HasEntryPoint());
    EXPECT_EQ(helper.QueryWorkingDirectory(), "/srv/zarvell/");
}

struct EnvValueCase {
    std::string strValue;
    std::string strExpected;
    friend void PrintTo(const EnvValueCase& c, std::ostream* pOut) { *pOut << '"' << c.strValue << '"'; }
};

class HelperEnvTest : public HelperLibraryTest, public testing::WithParamInterface<EnvValueCase> {};

TEST_P(HelperEnvTest, TheEnvironmentVariableDecidesWhenSet)
{
    const EnvValueCase& c = GetParam();
    // The file names a valid other folder, so falling back to it would show. An empty or overlong
    // variable must give an empty result, not /from/settings/.
    WriteSettings("[Zarvell]\nWorkingDirectory=/from/settings/\n");
    CScopedEnvVar env(EnvWorkDir, c.strValue.c_str());
    CHelperLibrary helper;
    EXPECT_EQ(helper.QueryWorkingDirectory(), c.strExpected);
}

// A missing separator is added, but "/" is not doubled. The added one counts towards the limit: a
// slash and 257 letters grow from 258 to 259 characters and fit, while a slash and 258 letters
// would grow to 260 and give an empty result.
INSTANTIATE_TEST_SUITE_P(
    Values, HelperEnvTest,
    testing::Values(EnvValueCase{"/srv/zarvell", "/srv/zarvell/"}, EnvValueCase{"/srv/zarvell/", "/srv/zarvell/"},
                    EnvValueCase{"/", "/"}, EnvValueCase{"relative/dir", "relative/dir/"}, EnvValueCase{"", ""},
                    // 259 characters and the terminator fill the 260-byte buffer; one more does not fit.
                    EnvValueCase{"/" + std::string(257, 'd') + "/", "/" + std::string(257, 'd') + "/"},
                    EnvValueCase{"/" + std::string(257, 'd'), "/" + std::string(257, 'd') + "/"},
                    EnvValueCase{"/" + std::string(258, 'd') + "/", ""},
                    EnvValueCase{"/" + std::string(258, 'd'), ""}));

TEST_F(HelperLibraryTest, WithoutTheVariableTheSettingFileDecides)
{
    // Unsets the variable in case the tests were started with it, as it would hide the setting
    // file.
    CScopedEnvVar env(EnvWorkDir, nullptr);
    // One object serves all the queries below, so the setting file must be read again for each
    // query and not kept from the first.
    CHelperLibrary helper;
    EXPECT_EQ(helper.QueryWorkingDirectory(), "");

    // The comment line and the key in the other section must be skipped. Blanks around the value
    // are trimmed, while the one inside the folder name stays.
    WriteSettings(
        "; Zarvell's files\n[Other]\nWorkingDirectory=/wrong/\n[Zarvell]\nWorkingDirectory = /home/me/Zarvell Data \n");
    EXPECT_EQ(helper.QueryWorkingDirectory(), "/home/me/Zarvell Data/");

    // Section and key match in any letter case; the value keeps its own.
    WriteSettings("[zarvell]\nworkingdirectory=/lower/case\n");
    EXPECT_EQ(helper.QueryWorkingDirectory(), "/lower/case/");

    // A relative folder is handed on as set: the program refuses it, saying so.
    WriteSettings("[Zarvell]\nWorkingDirectory=~/Zarvell\n");
    EXPECT_EQ(helper.QueryWorkingDirectory(), "~/Zarvell/");

    WriteSettings("[Zarvell]\nOther=/x/\n");
    EXPECT_EQ(helper.QueryWorkingDirectory(), "");
}

TEST_F(HelperLibraryTest, TheSettingFileLivesBelowHomeWithoutXdgConfigHome)
{
    CScopedEnvVar env(EnvWorkDir, nullptr);
    // Overrides the fixture's setting for this test. The objects are destroyed in reverse order,
    // so the fixture's value returns first and the original one after it.
    CScopedEnvVar xdg("XDG_CONFIG_HOME", nullptr);
    CTempDir home;
    CScopedEnvVar homeVar("HOME", home.Root().c_str());
    home.WriteFile(".config/Quorvik/Zarvell.ini", "[Zarvell]\nWorkingDirectory=/from/home\n");
    CHelperLibrary helper;
    EXPECT_EQ(helper.QueryWorkingDirectory(), "/from/home/");
}

TEST_F(HelperLibraryTest, GetWorkingDirectoryEmptiesTheBufferAndCountsTheTerminator)
{
    CScopedEnvVar env(EnvWorkDir, "/srv/zarvell");
    CHelperLibrary helper;
    // The buffer starts full of x, so a result that was not written or not terminated would show.
    std::vector<char> arrBuffer(261, 'x');

    // The 13 characters of /srv/zarvell/ and the terminator make 14.
    EXPECT_EQ(helper.GetWorkingDirectory(HelperKeyZarvell, arrBuffer.data(), 260), 14);
    EXPECT_STREQ(arrBuffer.data(), "/srv/zarvell/");

    // An unknown key yields an empty string, and its terminator alone counts as 1.
    EXPECT_EQ(helper.GetWorkingDirectory("Other", arrBuffer.data(), 260), 1);
    EXPECT_STREQ(arrBuffer.data(), "");

    // With room for only 10 bytes the folder is not cut short, since part of a path could name
    // another folder; the result is empty.
    EXPECT_EQ(helper.GetWorkingDirectory(HelperKeyZarvell, arrBuffer.data(), 10), 1);
    EXPECT_STREQ(arrBuffer.data(), "");

    // Only a null buffer gives 0, because not even the terminator can be written.
    EXPECT_EQ(helper.GetWorkingDirectory(HelperKeyZarvell, nullptr, 260), 0);
}

TEST_F(HelperLibraryTest, AMissingOrBrokenLibraryYieldsNothing)
{
    // The variable holds a usable folder, so the empty results below come from the library and not
    // from a missing setting.
    CScopedEnvVar env(EnvWorkDir, "/srv/zarvell");
    CTempDir folder;
    std::vector<char> arrBuffer(261, 'x');

    CHelperLibrary missing(folder.Root() + "/");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_FALSE(missing.HasEntryPoint());
    EXPECT_EQ(missing.QueryWorkingDirectory(), "");
    // The buffer is emptied even when there is no library to call, so a caller never reads old
    // contents.
    EXPECT_EQ(missing.GetWorkingDirectory(HelperKeyZarvell, arrBuffer.data(), 260), 1);
    EXPECT_STREQ(arrBuffer.data(), "");

    folder.WriteFile(HelperLibraryName, "not a shared library");
    CHelperLibrary broken(folder.Root() + "/");
    EXPECT_FALSE(broken.IsLoaded());
    EXPECT_EQ(broken.QueryWorkingDirectory(), "");

    // An empty folder leaves just the bare library name, which must not be looked up through the
    // search path.
    CHelperLibrary noFolder("");
    EXPECT_FALSE(noFolder.IsLoaded());
    EXPECT_EQ(noFolder.QueryWorkingDirectory(), "");
}

TEST_F(HelperLibraryTest, ALibraryWithoutTheEntryPointYieldsNothing)
{
    CScopedEnvVar env(EnvWorkDir, "/srv/zarvell");
    CTempDir folder;
    // Any real shared library will do as long as it lacks the export.
    std::string strOther;
    for (const char* pszCandidate : {"/lib/x86_64-linux-gnu/libinih.so.1", "/usr/lib/x86_64-linux-gnu/libinih.so.1",
                                     "/lib/x86_64-linux-gnu/libuuid.so.1", "/usr/lib/x86_64-linux-gnu/libuuid.so.1"}) {
        if (fs::exists(pszCandidate)) {
            strOther = pszCandidate;
            break;
        }
    }
    // The candidates are Linux library paths that may be absent on a given machine, in which case
    // the test is skipped instead of failing.
    if (strOther.empty())
        GTEST_SKIP() << "no shared library without the export found";
    fs::copy_file(strOther, folder.Path(HelperLibraryName));

    CHelperLibrary helper(folder.Root() + "/");
    // Loading and finding the export are separate states: this library loads, yet the query must
    // notice the missing entry point and return an empty string instead of calling it.
    EXPECT_TRUE(helper.IsLoaded());
    EXPECT_FALSE(helper.HasEntryPoint());
    EXPECT_EQ(helper.QueryWorkingDirectory(), "");
}
