// The settings file beside the program and the per-user registry file.

#include "platform/EnvWrapper.h"
#include "platform/PrivateProfile.h"
#include "platform/RegistryFile.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes small settings and registry files into a temporary directory, runs the reader or writer
// on them and compares the result, for the registry file down to the last byte. The registry tests
// share a fixture that supplies the path and reads the text back, so a change can be judged both
// by GetStringValue and by what lies on disk. Failing reads, failing renames and a held lock come
// from environments wrapped around CEnv::Default(). The last test derives the file's place from
// environment variables, which a scoped helper puts back afterwards.
TEST(PrivateProfileTest, ReadsLikeThePrivateProfileReader)
{
    struct Case {
        const char* pszName;
        std::string strFile;
        std::string strExpected;
    };
    // The fallback "default" tells two outcomes apart: a key that is there with nothing behind it
    // gives an empty text, while a missing key or section, or a key without an equals sign, gives
    // the fallback.
    const std::vector<Case> arrCases = {
        {"plain", "[SECTION]\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"any case, trimmed", "[section]\n  productName =  Velmora Office  \n", "Velmora Office"},
        {"the right section", "[Other]\nPRODUCTNAME=X\n[SECTION]\nPRODUCTNAME=Y\n", "Y"},
        {"first occurrence wins", "[SECTION]\nPRODUCTNAME=A\nPRODUCTNAME=B\n[SECTION]\nPRODUCTNAME=C\n", "A"},
        {"quotes dropped", "[SECTION]\nPRODUCTNAME=\"Velmora Office\"\n", "Velmora Office"},
        {"unmatched quote kept", "[SECTION]\nPRODUCTNAME=\"Velmora\n", "\"Velmora"},
        {"line ends with carriage returns", "[SECTION]\r\nPRODUCTNAME=Velmora\r\n", "Velmora"},
        {"byte order mark", "\xEF\xBB\xBF[SECTION]\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"comments and a malformed line", "; note\nnot a setting\n[SECTION]\n# x\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"empty value", "[SECTION]\nPRODUCTNAME=\n", ""},
        {"key missing", "[SECTION]\nNAME=Velmora\n", "default"},
        {"section missing", "PRODUCTNAME=Velmora\n", "default"},
        // A value is all the text after the first equals sign: a comment
        // behind it is part of it, and no line is too long.
        {"trailing comment kept", "[SECTION]\nPRODUCTNAME=Velmora ; the office suite\n", "Velmora ; the office suite"},
        {"hash kept", "[SECTION]\nPRODUCTNAME = Velmora#2\n", "Velmora#2"},
        {"equals sign in the value", "[SECTION]\nPRODUCTNAME=a=b\n", "a=b"},
        {"quotes and a comment", "[SECTION]\nPRODUCTNAME=\"Velmora\" ; c\n", "\"Velmora\" ; c"},
        {"long line", "[SECTION]\nPRODUCTNAME=" + std::string(300, 'v') + "\n", std::string(300, 'v')},
        {"long line before", "[SECTION]\nNOTE=" + std::string(5000, 'n') + "\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"last line without a line break", "[SECTION]\nPRODUCTNAME=Velmora", "Velmora"},
        // Sections: the text between the brackets, the first one of a name.
        {"comment behind a section name", "[SECTION] ; main\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"blanks inside the brackets", "  [ SECTION ]\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"unclosed bracket is no section", "[SECTION]\n[OTHER\nPRODUCTNAME=Velmora\n", "Velmora"},
        {"later section of the same name", "[SECTION]\nOTHER=1\n[SECTION]\nPRODUCTNAME=Late\n", "default"},
        {"key of another section", "[SECTION]\n[OTHER]\nPRODUCTNAME=X\n", "default"},
        {"commented-out key", "[SECTION]\n;PRODUCTNAME=Old\nPRODUCTNAME=New\n", "New"},
        {"key without a value", "[SECTION]\nPRODUCTNAME\n", "default"},
    };
    // One directory serves the whole table, and each case overwrites the same file, so a case sees
    // its own text and nothing from the one before.
    CTempDir dir;
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszName);
        dir.WriteFile("Pelloquin.ini", testCase.strFile);
        EXPECT_EQ(ReadProfileString(dir.Path("Pelloquin.ini"), "SECTION", "PRODUCTNAME", "default", CEnv::Default()),
                  testCase.strExpected);
    }
    // A file that does not exist gives the fallback too, just as a missing key does.
    EXPECT_EQ(ReadProfileString(dir.Path("missing.ini"), "SECTION", "PRODUCTNAME", "default", CEnv::Default()),
              "default");
}

// The key is given without its root; in the file it stands behind HKEY_CURRENT_USER and a
// backslash.
constexpr const char* Key = "Software\\Quorvik\\Velmora\\Tempwright\\Templates";

// GoogleTest builds a new fixture object for each test, so a test starts without a registry file
// unless it writes one itself.
class RegistryFileTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.Path("config/Pelloquin/registry.reg"); }
    std::string Content() const { return m_dir.ReadFile("config/Pelloquin/registry.reg"); }

    CTempDir m_dir;
};

TEST_F(RegistryFileTest, NewFileHasTheExportFormatAndQuotedTexts)
{
    CRegistryFile registry(Path(), CEnv::Default());
    // The name holds both characters that need escaping. In the file a quote becomes backslash and
    // quote, and a backslash becomes two; forward slashes stay as they are.
    const std::string strName = "/old \"quoted\" \\ dir/A.qtf";

    ASSERT_TRUE(registry.SetStringValue(Key, strName, "1"));

    EXPECT_EQ(Content(), "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quorvik\\Velmora\\Tempwright\\Templates]\r\n"
                         "\"/old \\\"quoted\\\" \\\\ dir/A.qtf\"=\"1\"\r\n\r\n");
    std::string strData;
    // Looking the value up by its plain name shows that the escaping is undone on reading.
    ASSERT_TRUE(registry.GetStringValue(Key, strName, &strData));
    EXPECT_EQ(strData, "1");
    // Two different misses: an unknown name under a key that exists, then a known name under a key
    // that does not.
    EXPECT_FALSE(registry.GetStringValue(Key, "/other.qtf", &strData));
    EXPECT_FALSE(registry.GetStringValue("Software\\Other", strName, &strData));
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
}

TEST_F(RegistryFileTest, EveryOtherLineIsKept)
{
    // The text mixes what a change must carry over untouched: a comment, a default value, a hex
    // value continued on a second line and foreign keys. The wanted key is spelled in lower case,
    // and two of its names differ in case alone.
    const std::string strBefore = "Windows Registry Editor Version 5.00\r\n"
                                  "\r\n"
                                  "; written by hand\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                  "@=\"default\"\r\n"
                                  "\"Bin\"=hex:01,02,\\\r\n"
                                  "  03,04\r\n"
                                  "\r\n"
                                  "[hkey_current_user\\software\\quorvik\\velmora\\tempwright\\templates]\r\n"
                                  "\"/a.qtf\"=\"1\"\r\n"
                                  "\"/A.qtf\"=\"1\"\r\n"
                                  "\"/b.qtf\"=dword:00000001\r\n"
                                  "\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Later]\r\n"
                                  "\"x\"=\"y\"\r\n";
    m_dir.WriteFile("config/Pelloquin/registry.reg", strBefore);
    CRegistryFile registry(Path(), CEnv::Default());

    // Keys are matched without regard to case, value names exactly.
    ASSERT_TRUE(registry.SetStringValue(Key, "/c.qtf", "1"));
    // The old value is a dword. Setting it replaces the line where it stands with a quoted text,
    // instead of adding a second line of the same name.
    ASSERT_TRUE(registry.SetStringValue(Key, "/b.qtf", "1"));
    ASSERT_TRUE(registry.SetStringValue(Key, "/a.qtf", "2"));

    // The new /c.qtf follows the last value of its key, ahead of the blank line that separates it
    // from the next key. The file also gains a blank line at its end, which the input did not
    // have.
    EXPECT_EQ(Content(), "Windows Registry Editor Version 5.00\r\n"
                         "\r\n"
                         "; written by hand\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                         "@=\"default\"\r\n"
                         "\"Bin\"=hex:01,02,\\\r\n"
                         "  03,04\r\n"
                         "\r\n"
                         "[hkey_current_user\\software\\quorvik\\velmora\\tempwright\\templates]\r\n"
                         "\"/a.qtf\"=\"2\"\r\n"
                         "\"/A.qtf\"=\"1\"\r\n"
                         "\"/b.qtf\"=\"1\"\r\n"
                         "\"/c.qtf\"=\"1\"\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Later]\r\n"
                         "\"x\"=\"y\"\r\n"
                         "\r\n");
    std::string strData;
    // The key is found despite its different case, so this failure is down to the value: Bin is
    // hex data, not a quoted text.
    EXPECT_FALSE(registry.GetStringValue("SOFTWARE\\Other", "Bin", &strData));
    EXPECT_TRUE(registry.GetStringValue("Software\\Later", "x", &strData));
    EXPECT_EQ(strData, "y");
}

TEST_F(RegistryFileTest, FileWithoutHeaderGetsOne)
{
    // Bare line feeds and no header: the rewritten file has the header, a blank line and carriage
    // returns throughout, and the old value is kept.
    m_dir.WriteFile("config/Pelloquin/registry.reg", "[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n");
    CRegistryFile registry(Path(), CEnv::Default());

    ASSERT_TRUE(registry.SetStringValue("X", "c", "d"));

    EXPECT_EQ(Content(), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n"
                         "\"c\"=\"d\"\r\n\r\n");
}

TEST_F(RegistryFileTest, RefusedChangesLeaveTheFileAsItWas)
{
    // A successful change would end the file with a blank line. This text has none, so even a
    // rewrite that altered no value would show in the comparison below.
    const std::string strBefore =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n";
    m_dir.WriteFile("config/Pelloquin/registry.reg", strBefore);

    // A line break would break the file's line structure.
    CRegistryFile registry(Path(), CEnv::Default());
    // Name and data are checked separately, once with a bare line feed and once with a carriage
    // return in front of it.
    EXPECT_FALSE(registry.SetStringValue("X", "two\nlines", "1"));
    EXPECT_FALSE(registry.SetStringValue("X", "a", "two\r\nlines"));

    // An existing file that cannot be read is never replaced.
    CFaultInjectionEnv unreadable(CEnv::Default());
    // The rule is limited to reads of paths ending in .reg, so the lock file can still be opened.
    // The error is a refusal, not an absent file; treating it like an absent file would start an
    // empty registry and lose the old values.
    unreadable.AddRule(
        {.strCall = "OpenFile", .scope = FaultScope::Reads, .pfnPath = FaultPathEndsWith(".reg"), .nErrno = EACCES});
    EXPECT_FALSE(CRegistryFile(Path(), &unreadable).SetStringValue("X", "c", "1"));

    // The new file cannot take the old one's place.
    CFaultInjectionEnv norename(CEnv::Default());
    // The rename is the step that puts the new text in place. When it fails, the old file has to
    // stay and the temporary file has to go, as the checks at the end show.
    norename.AddRule({.strCall = "RenameFile", .nErrno = ENOSPC});
    EXPECT_FALSE(CRegistryFile(Path(), &norename).SetStringValue("X", "c", "1"));

    // An empty path is what DefaultPath returns when the environment names no usable folder.
    EXPECT_FALSE(CRegistryFile("", CEnv::Default()).SetStringValue("X", "c", "1"));

    EXPECT_EQ(Content(), strBefore);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
}

TEST_F(RegistryFileTest, WaitsForAnotherWriterAndGivesUpInTime)
{
    // Another program holds the lock for good; the clock runs only while
    // the change waits.
    class CClockEnv : public CEnvWrapper {
    public:
        using CEnvWrapper::CEnvWrapper;
        uint64_t NowMillis() override { return m_nNow; }
        // Sleeping just moves the clock forward, so the test runs through the whole timeout
        // without really waiting, and m_nNow is the sum of the sleeps.
        void SleepMillis(unsigned nMillis) override { m_nNow += nMillis; }
        uint64_t m_nNow = 0;
    } env(CEnv::Default());
    // The lock file is opened directly here, before a change could have made the folder, so the
    // test makes it.
    m_dir.MakeDir("config/Pelloquin");
    // The lock is a file beside the registry file with .lock added to its name. It stays held for
    // as long as pLock keeps it open.
    auto pLock = CEnv::Default()->OpenFile(Path() + ".lock", FileOpenMode::ReadWriteExclusive, nullptr);
    ASSERT_TRUE(pLock);

    EXPECT_FALSE(CRegistryFile(Path(), &env).SetStringValue(Key, "/a.qtf", "1"));
    // The clock starts at 0, so its value is the time waited: longer than the timeout, but by less
    // than a second.
    EXPECT_GT(env.m_nNow, RegistryLockTimeout);
    EXPECT_LT(env.m_nNow, RegistryLockTimeout + 1000);
    EXPECT_FALSE(std::filesystem::exists(Path()));

    // Letting go of the file frees the lock. The clock is not set back, so the next change starts
    // at a time already past RegistryLockTimeout.
    pLock.reset();
    EXPECT_TRUE(CRegistryFile(Path(), &env).SetStringValue(Key, "/a.qtf", "1"));
}

TEST_F(RegistryFileTest, SimultaneousRegistrationsAllSurvive)
{
    // Four writers with 25 values make 100. A change rewrites the whole file, so two writers
    // starting from the same text would lose one value if the lock did not cover reading as well
    // as replacing.
    constexpr int Writers = 4;
    constexpr int ValuesEach = 25;
    std::vector<std::thread> arrThreads;
    for (int nWriter = 0; nWriter < Writers; ++nWriter) {
        // The writer's number is captured by value because the loop goes on changing it while the
        // thread runs.
        arrThreads.emplace_back([this, nWriter] {
            // Each writer is a program of its own with its own view of the file.
            CRegistryFile registry(Path(), CEnv::Default());
            for (int i = 0; i < ValuesEach; ++i)
                EXPECT_TRUE(
                    registry.SetStringValue(Key, "/w" + std::to_string(nWriter) + "/" + std::to_string(i), "1"));
        });
    }
    // The threads use the fixture through this, and destroying a thread that is still joinable
    // ends the program, so they are joined before anything is read back.
    for (std::thread& thread : arrThreads)
        thread.join();

    CRegistryFile registry(Path(), CEnv::Default());
    for (int nWriter = 0; nWriter < Writers; ++nWriter) {
        for (int i = 0; i < ValuesEach; ++i) {
            std::string strData;
            EXPECT_TRUE(
                registry.GetStringValue(Key, "/w" + std::to_string(nWriter) + "/" + std::to_string(i), &strData))
                << nWriter << "/" << i;
        }
    }
}

// Sets environment variables for the length of a block and restores them at its end. They belong
// to the whole process, so no other thread may be using the environment meanwhile. List each name
// once: the old values are put back in list order, and a repeated name would end with the first
// new value.
class CEnvironmentVariables {
public:
    CEnvironmentVariables(std::initializer_list<std::pair<const char*, const char*>> arrValues)
    {
        for (const auto& [pszName, pszValue] : arrValues) {
            const char* pszOld = std::getenv(pszName);
            // The old value is copied before the change, because setenv may invalidate the pointer
            // getenv returned. The optional keeps a variable that was unset apart from one that
            // was empty.
            m_arrSaved.emplace_back(pszName, pszOld ? std::optional<std::string>(pszOld) : std::nullopt);
            // A null value removes the variable, while an empty text sets it to empty; the
            // location test needs both.
            if (pszValue)
                ::setenv(pszName, pszValue, 1);
            else
                ::unsetenv(pszName);
        }
    }
    ~CEnvironmentVariables()
    {
        for (const auto& [strName, strValue] : m_arrSaved) {
            if (strValue)
                ::setenv(strName.c_str(), strValue->c_str(), 1);
            else
                ::unsetenv(strName.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_arrSaved;
};

TEST(RegistryFileLocationTest, PerUserFileUnderTheConfigurationFolder)
{
    {
        // The variable's own path wins over the configuration folder and is used as it stands,
        // with no folder or file name added.
        CEnvironmentVariables env{{RegistryFileVariable, "/tmp/r.reg"}, {"XDG_CONFIG_HOME", "/x"}};
        EXPECT_EQ(CRegistryFile::DefaultPath(), "/tmp/r.reg");
    }
    {
        // An absolute XDG_CONFIG_HOME comes before HOME.
        CEnvironmentVariables env{{RegistryFileVariable, nullptr}, {"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}};
        EXPECT_EQ(CRegistryFile::DefaultPath(), "/x/conf/Pelloquin/registry.reg");
    }
    {
        // An empty override counts as unset and a relative XDG_CONFIG_HOME is passed over, which
        // leaves .config under HOME.
        CEnvironmentVariables env{{RegistryFileVariable, ""}, {"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}};
        EXPECT_EQ(CRegistryFile::DefaultPath(), "/home/u/.config/Pelloquin/registry.reg");
    }
    {
        CEnvironmentVariables env{{RegistryFileVariable, nullptr}, {"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}};
        EXPECT_EQ(CRegistryFile::DefaultPath(), "");
    }
}

} // namespace
