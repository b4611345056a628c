// Template migration: the product-line rewrite, the text-mode reading and
// writing, the settings-file copy, unique target names and registration.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "maintenance/RunLog.h"
#include "maintenance/RunScope.h"
#include "migration/MigrationRunner.h"
#include "migration/TemplateMigrator.h"
#include "platform/RegistryFile.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Migrates small templates between folders of a temporary directory and checks what comes out: the
// rewritten template and the settings file in the working directory, and a value in the registry
// file. Most tests call the migrator directly through a helper that first writes the template into
// the old folder. The product name in bin/Pelloquin.ini decides the registry key, so TemplateKey
// holds only while that file says Velmora. A second fixture puts the migration runner on top, with
// a recording view and a fake host, to check progress, failure lists, the log and the closing
// text.
constexpr const char* TemplateKey = "Software\\Quorvik\\Velmora\\Tempwright\\Templates";

// Settings files of the old installation; each holds its own name.
const std::vector<std::string> OldSettingsFiles = {
    "Std.qpi", "Std .qpi", "StdOUTLOOK2003.qpi", "StdACCESS2000.qpi", "Default.qpi", "DefaultOUTLOOK2000.qpi",
};

class TemplateMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& strName : OldSettingsFiles)
            m_dir.WriteFile("old/inst/" + strName, "settings " + strName);
        // What a settings name that climbs out of the old folder would reach.
        m_dir.WriteFile("old/evil.qpi", "outside");
        // This file and work/sub both exist, so a settings name of sub/Std would find its source
        // and its target folder. That nothing is copied must then come from the name being
        // refused.
        m_dir.WriteFile("old/inst/sub/Std.qpi", "in a sub-folder");
        m_dir.MakeDir("work/sub");
        m_dir.WriteFile("bin/Pelloquin.ini", "[SECTION]\nPRODUCTNAME=Velmora\n");
        // The closing slash matters: the registered paths are this text followed directly by the
        // file name.
        m_strWorkDir = m_dir.Path("work") + "/";
        m_strOldDir = m_dir.Path("old/inst") + "/";
    }

    // Writes the template under strName in the old folder, replacing an earlier one, and migrates
    // it from there. The answer is 1 for a migrated template and 0 for one that was not.
    int Migrate(const std::string& strTemplate, CEnv* pEnv = CEnv::Default(), const std::string& strName = "Reply.qtf")
    {
        m_dir.WriteFile("old/inst/" + strName, strTemplate);
        // pEnv reaches the migrator alone. The registry keeps the default environment, so a fault
        // injected by a test does not strike the registration.
        CTemplateMigrator migrator(m_dir.Path("bin") + "/", &m_registry, pEnv);
        return migrator.MigrateTemplateFile(m_strOldDir + strName, m_strWorkDir, m_strOldDir, strName);
    }

    // Lists the names directly in the working folder that have the extension, given with its dot;
    // sub-folders are not entered.
    std::vector<std::string> WorkFiles(const std::string& strExtension)
    {
        std::vector<std::string> arrNames;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path("work"))) {
            if (entry.path().extension() == strExtension)
                arrNames.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted to make the comparisons
        // stable.
        std::sort(arrNames.begin(), arrNames.end());
        return arrNames;
    }

    // Returns nullopt when there is no such value, which keeps it apart from an empty one. It
    // looks under the Velmora key alone, so tests with another product name ask the registry
    // themselves.
    std::optional<std::string> Registered(const std::string& strPath)
    {
        std::string strData;
        if (!m_registry.GetStringValue(TemplateKey, strPath, &strData))
            return std::nullopt;
        return strData;
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
    std::string m_strOldDir;
    // Declared after m_dir because members are initialised in that order and the path comes from
    // m_dir.
    CRegistryFile m_registry{m_dir.Path("config/registry.reg"), CEnv::Default()};
};

struct TemplateCase {
    const char* pszName;
    std::string strTemplate;
    // The file written, byte for byte; nullopt: the template is not migrated.
    std::optional<std::string> strOutput;
    // The settings file copied into the working directory, if any.
    std::optional<std::string> strSettings;
};

// The template is handled as text. A pair of carriage return and line feed is read as a line feed
// and written as a pair again, and a Ctrl-Z or zero byte ends it. So a settings line ending in two
// carriage returns and a line feed keeps one carriage return after reading; that one is left out
// of the settings name but comes out in the file.
TEST_F(TemplateMigrationTest, Cases)
{
    // The settings file's name is the settings name, the versioned product and .qpi. In the first
    // case OUTLOOK2003 is the rule that matches first, although an EXCEL2002 line stands above it,
    // so the EXCEL2002 lines stay and Std becomes StdOUTLOOK2003.qpi. Without a versioned product
    // line it is plain Std.qpi. The settings line must end in a line feed, or the template is not
    // migrated.
    const std::vector<TemplateCase> arrCases = {
        {"first matching rule wins, in table order",
         "Prd_Name = EXCEL2002.PRD\r\nPrd_Name = OUTLOOK2003.PRD\r\nPrd_Name = EXCEL2002.PRD\r\nPrd_Settings = Std\r\n",
         "Prd_Name = EXCEL2002.PRD\r\nPrd_Name = OUTLOOK.PRD\r\nPrd_Name = EXCEL2002.PRD\r\nPrd_Settings = Std\r\n",
         "StdOUTLOOK2003.qpi"},
        {"every occurrence of the matching line is rewritten",
         "Prd_Name = OUTLOOK2000.PRD\r\nX\r\nPrd_Name = OUTLOOK2000.PRD\r\nPrd_Settings =Default\r\n",
         "Prd_Name = OUTLOOK.PRD\r\nX\r\nPrd_Name = OUTLOOK.PRD\r\nPrd_Settings =Default\r\n",
         "DefaultOUTLOOK2000.qpi"},
        {"an access line", "Prd_Name = ACCESS2000.PRD\r\nPrd_Settings = Std\r\n",
         "Prd_Name = ACCESS.PRD\r\nPrd_Settings = Std\r\n", "StdACCESS2000.qpi"},
        {"a version-free product line is kept and the bare name used",
         "Prd_Name = OUTLOOK.PRD\r\nPrd_Settings = Std\r\n", "Prd_Name = OUTLOOK.PRD\r\nPrd_Settings = Std\r\n",
         "Std.qpi"},
        {"blanks before the settings name are dropped", "Prd_Settings =    \tStd\r\nBody\r\n",
         "Prd_Settings =    \tStd\r\nBody\r\n", "Std.qpi"},
        {"a blank after the settings name stays", "Prd_Settings = Std \nBody\n", "Prd_Settings = Std \r\nBody\r\n",
         "Std .qpi"},
        {"bare line feeds are written as pairs", "A\nPrd_Settings = Std\nB\n", "A\r\nPrd_Settings = Std\r\nB\r\n",
         "Std.qpi"},
        {"a lone carriage return stays; one before the line feed leaves the name", "A\rB\r\nPrd_Settings = Std\r\r\n",
         "A\rB\r\nPrd_Settings = Std\r\r\n", "Std.qpi"},
        {"Ctrl-Z ends the text", "A\r\nPrd_Settings = Std\r\n\x1Atail\r\n", "A\r\nPrd_Settings = Std\r\n", "Std.qpi"},
        {"a zero byte ends the text", std::string("A\nPrd_Settings = Std\nB") + '\0' + "C\n",
         "A\r\nPrd_Settings = Std\r\nB", "Std.qpi"},
        {"settings line last, without a line feed", "Body\r\nPrd_Settings = Std", std::nullopt, std::nullopt},
        {"no settings line", "Prd_Name = OUTLOOK2000.PRD\r\nBody\r\n", std::nullopt, std::nullopt},
        {"settings line without the blank before the equals sign", "Prd_Settings= Std\r\n", std::nullopt, std::nullopt},
        {"settings line behind a Ctrl-Z", "A\r\n\x1APrd_Settings = Std\r\n", std::nullopt, std::nullopt},
        {"settings line behind a zero byte", std::string("A") + '\0' + "Prd_Settings = Std\r\n", std::nullopt,
         std::nullopt},
        // Settings names that are no plain file names: migrated and
        // registered, but no settings file is read or written.
        {"a name climbing out of the folders", "Prd_Settings = ../evil\r\n", "Prd_Settings = ../evil\r\n",
         std::nullopt},
        {"a name in a sub-folder", "Prd_Settings = sub/Std\r\n", "Prd_Settings = sub/Std\r\n", std::nullopt},
        {"an absolute name", "Prd_Settings = " + m_dir.Path("old/evil") + "\r\n",
         "Prd_Settings = " + m_dir.Path("old/evil") + "\r\n", std::nullopt},
        {"a name with a backslash", "Prd_Settings = ..\\evil\r\n", "Prd_Settings = ..\\evil\r\n", std::nullopt},
        {"the name ..", "Prd_Settings = ..\r\n", "Prd_Settings = ..\r\n", std::nullopt},
        {"the name .", "Prd_Settings = .\r\n", "Prd_Settings = .\r\n", std::nullopt},
        {"an empty name", "Prd_Settings =\r\n", "Prd_Settings =\r\n", std::nullopt},
    };

    for (const TemplateCase& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszName);
        // An earlier Reply.qtf would push the next case on to Reply1.qtf. The sub-folder goes with
        // the rest and is made again below.
        std::filesystem::remove_all(m_dir.Path("work"));
        // A migrated case leaves a registry file behind, which would spoil the later check that a
        // refused template makes none.
        std::filesystem::remove_all(m_dir.Path("config"));
        // This is where ../evil would land: seen from the working folder, work/../evil.qpi is
        // evil.qpi at the top of the temporary directory.
        std::filesystem::remove(m_dir.Path("evil.qpi"));
        m_dir.MakeDir("work/sub");

        const int nResult = Migrate(testCase.strTemplate);

        EXPECT_EQ(nResult, testCase.strOutput ? 1 : 0);
        if (testCase.strOutput) {
            EXPECT_EQ(WorkFiles(".qtf"), std::vector<std::string>{"Reply.qtf"});
            EXPECT_EQ(m_dir.ReadFile("work/Reply.qtf"), *testCase.strOutput);
            EXPECT_EQ(Registered(m_strWorkDir + "Reply.qtf"), "1");
        } else {
            // A refused template leaves no trace: no output, and no registry file either.
            EXPECT_TRUE(WorkFiles(".qtf").empty());
            EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));
        }
        // Decided apart from the output, because a template whose settings name is refused is
        // still migrated and registered.
        if (testCase.strSettings) {
            EXPECT_EQ(WorkFiles(".qpi"), std::vector<std::string>{*testCase.strSettings});
            // The content names the file it came from, so copying the wrong source under the right
            // name would be noticed.
            EXPECT_EQ(m_dir.ReadFile("work/" + *testCase.strSettings), "settings " + *testCase.strSettings);
        } else {
            EXPECT_TRUE(WorkFiles(".qpi").empty());
        }
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path("work/sub")));
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("evil.qpi")));
        // The absolute name points at this very file, so its content must come through unchanged.
        EXPECT_EQ(m_dir.ReadFile("old/evil.qpi"), "outside");
    }
}

TEST_F(TemplateMigrationTest, TakenNameGetsTheNextNumberAndThatPathIsRegistered)
{
    m_dir.WriteFile("work/Reply.qtf", "someone else's");

    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);

    EXPECT_EQ(m_dir.ReadFile("work/Reply.qtf"), "someone else's");
    // The number goes between the name and its extension, and the file that held the name is left
    // alone.
    EXPECT_EQ(m_dir.ReadFile("work/Reply1.qtf"), "Prd_Settings = Std\r\n");
    // The path registered is the one actually written, not the one first tried.
    EXPECT_EQ(Registered(m_strWorkDir + "Reply1.qtf"), "1");
    EXPECT_EQ(Registered(m_strWorkDir + "Reply.qtf"), std::nullopt);
}

TEST_F(TemplateMigrationTest, RegistryFileAfterOneAndAfterTwoMigrations)
{
    // The text already ends with a blank line, so the new key follows it directly and the old text
    // can be expected unchanged in front.
    const std::string strOthers = "Windows Registry Editor Version 5.00\r\n"
                                  "\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                  "\"Keep\"=\"me\"\r\n"
                                  "\"Count\"=dword:00000002\r\n"
                                  "\r\n";
    m_dir.WriteFile("config/registry.reg", strOthers);

    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
    const std::string strKeyLine = "[HKEY_CURRENT_USER\\Software\\Quorvik\\Velmora\\Tempwright\\Templates]\r\n";
    // The working directory can be put into the expected text as it is only while it has no quote
    // or backslash, which the registry file would escape.
    EXPECT_EQ(m_dir.ReadFile("config/registry.reg"),
              strOthers + strKeyLine + "\"" + m_strWorkDir + "Reply.qtf\"=\"1\"\r\n\r\n");

    // The same template again: a second copy, registered as a second value.
    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
    // The first copy still holds the name Reply.qtf, so the second becomes Reply1.qtf. Its value
    // joins the same key, ahead of the closing blank line.
    EXPECT_EQ(m_dir.ReadFile("config/registry.reg"), strOthers + strKeyLine + "\"" + m_strWorkDir +
                                                         "Reply.qtf\"=\"1\"\r\n\"" + m_strWorkDir +
                                                         "Reply1.qtf\"=\"1\"\r\n\r\n");
}

TEST_F(TemplateMigrationTest, FirstRegistrationMakesTheFile)
{
    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
    EXPECT_EQ(m_dir.ReadFile("config/registry.reg"),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvik\\Velmora\\Tempwright\\Templates]\r\n\"" +
                  m_strWorkDir + "Reply.qtf\"=\"1\"\r\n\r\n");
}

TEST_F(TemplateMigrationTest, WithoutAProductNameTheTemplateIsMigratedButNotRegistered)
{
    // Four ways to have no product name: an empty value, a value of blanks that is trimmed to
    // nothing, the key in another section, and another key in the right section.
    for (const char* pszIni : {"[SECTION]\nPRODUCTNAME=\n", "[SECTION]\nPRODUCTNAME =   \n", "[OTHER]\nPRODUCTNAME=X\n",
                               "[SECTION]\nNAME=X\n"}) {
        SCOPED_TRACE(pszIni);
        m_dir.WriteFile("bin/Pelloquin.ini", pszIni);
        // Clears the last pass's output, so that this one is again called Reply.qtf.
        std::filesystem::remove_all(m_dir.Path("work"));
        m_dir.MakeDir("work");

        // The answer speaks of the migration, not the registration: it is 1 though no registry
        // file is made.
        EXPECT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
        EXPECT_EQ(m_dir.ReadFile("work/Reply.qtf"), "Prd_Settings = Std\r\n");
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));
    }
    // With no settings file at all the outcome is the same. The Reply.qtf of the last pass is
    // still there, so this copy gets a number, and only the answer and the registry are checked.
    std::filesystem::remove(m_dir.Path("bin/Pelloquin.ini"));
    EXPECT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));
}

TEST_F(TemplateMigrationTest, RegisterTemplateNeedsAPathAProductAndAWritableRegistry)
{
    CTemplateMigrator migrator(m_dir.Path("bin") + "/", &m_registry, CEnv::Default());
    // A null path and an empty one are both turned down before a registry file is made, although
    // the product name is there.
    EXPECT_EQ(migrator.RegisterTemplate(nullptr), 0);
    EXPECT_EQ(migrator.RegisterTemplate(""), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));

    // Section and key are found without regard to case; the value is trimmed.
    m_dir.WriteFile("bin/Pelloquin.ini", "; product\n[section]\n  productName =  Velmora Office  \n");
    // The migrator was built before the settings file was rewritten, yet it uses the new name, so
    // the file is read when a template is registered. The path is merely recorded; no such
    // template exists here.
    EXPECT_EQ(migrator.RegisterTemplate("/t/A.qtf"), 1);
    std::string strData;
    // The product name is one part of the key, blank included, so the value lies under Velmora
    // Office and not under TemplateKey.
    EXPECT_TRUE(
        m_registry.GetStringValue("Software\\Quorvik\\Velmora Office\\Tempwright\\Templates", "/t/A.qtf", &strData));
    EXPECT_EQ(strData, "1");

    // The settings file is only looked for beside the program.
    CTemplateMigrator nowhere("", &m_registry, CEnv::Default());
    EXPECT_EQ(nowhere.RegisterTemplate("/t/B.qtf"), 0);

    // A registry file with an empty path refuses changes. The product name can be read here, so
    // the 0 comes from the failed write.
    CRegistryFile unusable("", CEnv::Default());
    CTemplateMigrator broken(m_dir.Path("bin") + "/", &unusable, CEnv::Default());
    EXPECT_EQ(broken.RegisterTemplate("/t/C.qtf"), 0);
}

// The product name goes into the registry key as the settings file holds it,
// a comment behind it included, cut to the 259 characters its buffer takes.
TEST_F(TemplateMigrationTest, ProductNameIsTakenWholeUpToItsBuffer)
{
    struct Case {
        std::string strLine;
        std::string strProduct;
    };
    // The second name has 259 characters and just fits. The third has 258 and 3, that is 261, and
    // loses its last two, so it ends in q.
    const std::vector<Case> arrCases = {
        {"PRODUCTNAME=Velmora ; office suite", "Velmora ; office suite"},
        {"PRODUCTNAME=" + std::string(259, 'p'), std::string(259, 'p')},
        {"PRODUCTNAME=" + std::string(258, 'p') + "qrs", std::string(258, 'p') + "q"},
    };
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.strProduct);
        m_dir.WriteFile("bin/Pelloquin.ini", "[SECTION]\n" + testCase.strLine + "\n");
        CTemplateMigrator migrator(m_dir.Path("bin") + "/", &m_registry, CEnv::Default());

        EXPECT_EQ(migrator.RegisterTemplate("/t/A.qtf"), 1);

        std::string strData;
        // The product differs in each case and so does the key, so a value left by an earlier case
        // cannot satisfy this lookup.
        EXPECT_TRUE(m_registry.GetStringValue("Software\\Quorvik\\" + testCase.strProduct + "\\Tempwright\\Templates",
                                              "/t/A.qtf", &strData));
    }
}

TEST_F(TemplateMigrationTest, SettingsFileReplacesOneAlreadyThere)
{
    // A settings file already there is overwritten, unlike a template, whose copy would be given a
    // number instead.
    m_dir.WriteFile("work/Std.qpi", "older settings");

    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);

    EXPECT_EQ(m_dir.ReadFile("work/Std.qpi"), "settings Std.qpi");
    EXPECT_EQ(WorkFiles(".qpi"), std::vector<std::string>{"Std.qpi"});
    // No .part file may be left once the settings file is in place.
    EXPECT_EQ(WorkFiles(".part"), std::vector<std::string>{});
}

TEST_F(TemplateMigrationTest, MissingSettingsFileStillMigratesAndRegisters)
{
    // The old folder has no Nowhere.qpi. A settings file that cannot be copied does not hold up
    // the template or its registration.
    ASSERT_EQ(Migrate("Prd_Settings = Nowhere\r\n"), 1);
    EXPECT_TRUE(WorkFiles(".qpi").empty());
    EXPECT_EQ(Registered(m_strWorkDir + "Reply.qtf"), "1");
}

TEST_F(TemplateMigrationTest, SettingsFileCopiedOntoItselfSurvives)
{
    // Source and target of the settings copy are now the same file, so emptying the target before
    // reading the source would destroy it. The template's own source holds the name Reply.qtf,
    // hence Reply1.qtf for the copy.
    m_strWorkDir = m_strOldDir;
    ASSERT_EQ(Migrate("Prd_Settings = Std\r\n"), 1);
    EXPECT_EQ(m_dir.ReadFile("old/inst/Std.qpi"), "settings Std.qpi");
    EXPECT_EQ(m_dir.ReadFile("old/inst/Reply1.qtf"), "Prd_Settings = Std\r\n");
}

TEST_F(TemplateMigrationTest, UnreadableSourceOrNoWorkingDirectoryMigratesNothing)
{
    CTemplateMigrator migrator(m_dir.Path("bin") + "/", &m_registry, CEnv::Default());
    EXPECT_EQ(migrator.MigrateTemplateFile(m_strOldDir + "None.qtf", m_strWorkDir, m_strOldDir, "None.qtf"), 0);

    // The source is readable this time, so the refusal below can only be due to the empty working
    // directory.
    m_dir.WriteFile("old/inst/Reply.qtf", "Prd_Settings = Std\r\n");
    EXPECT_EQ(migrator.MigrateTemplateFile(m_strOldDir + "Reply.qtf", "", m_strOldDir, "Reply.qtf"), 0);
    EXPECT_TRUE(WorkFiles(".qtf").empty());
    EXPECT_TRUE(WorkFiles(".qpi").empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));
}

// Opening the migrated template fails, or its write puts down half its
// bytes and fails.
TEST_F(TemplateMigrationTest, OutputThatCannotBeWrittenIsNotRegistered)
{
    for (bool bFailOpen : {true, false}) {
        SCOPED_TRACE(bFailOpen ? "open fails" : "write fails");
        // A new environment for each pass, so the rule for the failing open is gone when the
        // failing write is tried.
        CFaultInjectionEnv env(CEnv::Default());
        // The rule names the full target path. The source has the same file name in another folder
        // and must still open, or the test would stop at reading.
        if (bFailOpen)
            env.AddRule({.strCall = "OpenFile", .pfnPath = FaultPathIs(m_strWorkDir + "Reply.qtf"), .nErrno = EACCES});
        else
            env.AddRule({.strCall = "WriteAt",
                         .pfnPath = FaultPathIs(m_strWorkDir + "Reply.qtf"),
                         .action = FaultAction::ShortTransfer});

        EXPECT_EQ(Migrate("Prd_Settings = Std\r\n", &env), 0);

        // After the failed write half a file was on disk. It has to be removed, and no copy under
        // a numbered name may take its place.
        EXPECT_TRUE(WorkFiles(".qtf").empty());
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("config/registry.reg")));
        // The settings file went across before the template failed.
        EXPECT_EQ(WorkFiles(".qpi"), std::vector<std::string>{"Std.qpi"});
    }
}

class TemplateRunTest : public TemplateMigrationTest {
protected:
    // Builds a runner on the fixture's own view, host and registry, so that a test can set them up
    // and look at them afterwards. The runner keeps pointers into the fixture and must not outlive
    // it.
    std::unique_ptr<CMigrationRunner> MakeRunner()
    {
        MigrationSetup setup;
        setup.strModuleFolder = m_dir.Path("bin") + "/";
        setup.services = TestServices();
        setup.services.pHost = &m_host;
        setup.services.pRegistry = &m_registry;
        // The working directory is handed over as a function that reads m_strWorkDir when called,
        // not as a copy taken now.
        auto pRunner = std::make_unique<CMigrationRunner>(
            m_view, [this] { return m_strWorkDir; }, setup);
        pRunner->SetOldInstallDir(m_dir.Path("old/inst"));
        return pRunner;
    }

    CRecordingView m_view;
    CFakeHost m_host{false};
};

// An entry without its folder is not migrated, and the page says so in place
// of the completion text; the others are migrated all the same.
TEST_F(TemplateRunTest, EveryEntryWithAFolderIsMigratedAndCountedAndTheRestNamed)
{
    // EXCEL2003 makes the wanted settings file StdEXCEL2003.qpi, which the old folder does not
    // have. The template is migrated without it, which is why Default.qpi is the one settings file
    // found below.
    m_dir.WriteFile("old/inst/A.qtf", "Prd_Name = EXCEL2003.PRD\nPrd_Settings = Std\n");
    m_dir.WriteFile("old/inst/B.qtf", "Prd_Settings = Default\n");
    auto pRunner = MakeRunner();
    // A single chosen file comes as one full path, and repeated calls add to the list.
    // NoFolder.qtf has no folder in front, so there is nowhere to read it from.
    pRunner->CollectChosenFiles({m_strOldDir + "A.qtf"});
    pRunner->CollectChosenFiles({"NoFolder.qtf"});
    pRunner->CollectChosenFiles({m_strOldDir + "B.qtf"});

    // One entry that fails is enough for false, even though the other two were migrated.
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateTemplate, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(WorkFiles(".qtf"), (std::vector<std::string>{"A.qtf", "B.qtf"}));
    EXPECT_EQ(m_dir.ReadFile("work/A.qtf"), "Prd_Name = EXCEL.PRD\r\nPrd_Settings = Std\r\n");
    EXPECT_EQ(WorkFiles(".qpi"), (std::vector<std::string>{"Default.qpi"}));
    EXPECT_EQ(Registered(m_strWorkDir + "B.qtf"), "1");
    // The bar steps for each template named with its folder, and ends showing
    // that two of the three were migrated.
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"bar 0/3", "bar 1/3", "bar 2/3", "bar 2/3"}));
    EXPECT_EQ(m_view.m_nPumps, 3);
    // The entry is listed as it was chosen, with the reason that also appears in the log.
    EXPECT_EQ(pRunner->GetFailedFiles(),
              (std::vector<MigrationFailure>{{"NoFolder.qtf", TemplateWithoutFolderReason}}));
    EXPECT_EQ(m_view.m_arrLabels, std::vector<std::string>{"Template Migration failed for 1 of 3 files: NoFolder.qtf"});
    // The run is in the log, as the command line's are.
    std::string strLog;
    // The log is searched for a stretch of text, not compared whole. The stretch runs from the
    // command and its summary to the lines of the first two entries.
    ASSERT_TRUE(CEnv::Default()->ReadWholeFile(CRunLog(CRunLog::DefaultFolder(), CEnv::Default()).GetPath(), &strLog));
    EXPECT_NE(strLog.find(" migrate-templates " + m_strWorkDir +
                          ": Template Migration failed for 1 of 3 files: "
                          "NoFolder.qtf\n  " +
                          m_strOldDir +
                          "A.qtf: migrated\n  NoFolder.qtf: not migrated: " + TemplateWithoutFolderReason + "\n"),
              std::string::npos)
        << strLog;
}

TEST_F(TemplateRunTest, ARunThatMigratedEveryTemplateEndsWithTheCompletionText)
{
    m_dir.WriteFile("old/inst/A.qtf", "Prd_Settings = Std\n");
    auto pRunner = MakeRunner();
    pRunner->CollectChosenFiles({m_strOldDir + "A.qtf"});

    EXPECT_TRUE(pRunner->RunMigration(OptionMigrateTemplate, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_TRUE(pRunner->GetFailedFiles().empty());
    EXPECT_EQ(m_view.m_arrLabels, std::vector<std::string>{"Template Migration completed successfully"});
    // The last bar event shows one of one, so the count of migrated templates reached the total.
    EXPECT_EQ(m_view.m_arrEvents.back(), "bar 1/1");
}

TEST_F(TemplateRunTest, DeclinedHostReadsNothing)
{
    // A running host combined with the answer no is what turns the run away before a template is
    // read.
    m_host.m_bRunning = true;
    m_view.m_bAnswerYes = false;
    m_dir.WriteFile("old/inst/A.qtf", "Prd_Settings = Std\n");
    auto pRunner = MakeRunner();
    pRunner->CollectChosenFiles({m_strOldDir + "A.qtf"});

    // This 1 is not a count of migrated templates, since the working folder stays empty.
    EXPECT_EQ(pRunner->MigrateTemplates(), 1);
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateTemplate, CRunScope(m_strWorkDir, TestServices())));

    // Two calls, two questions: a refusal is not remembered, so the next attempt asks again.
    EXPECT_EQ(m_view.m_arrQuestions.size(), 2u);
    EXPECT_EQ(m_view.m_arrQuestions[0],
              "Zarvell needs to be closed before performing this operation.\nDo you want to close ZVL now?");
    EXPECT_TRUE(WorkFiles(".qtf").empty());
    // The refusal comes before the progress bar is first set, and it leaves no closing text
    // either.
    EXPECT_TRUE(m_view.m_arrEvents.empty());
    EXPECT_TRUE(m_view.m_arrLabels.empty());
}

TEST_F(TemplateRunTest, AbortDoesNotEndTheRunButHidesTheCompletionText)
{
    m_dir.WriteFile("old/inst/A.qtf", "Prd_Settings = Std\n");
    m_dir.WriteFile("old/inst/B.qtf", "Prd_Settings = Std\n");
    auto pRunner = MakeRunner();
    // Several files chosen together come as the folder first and then the bare names, which are
    // joined to it.
    pRunner->CollectChosenFiles({m_dir.Path("old/inst"), "A.qtf", "B.qtf"});
    // The abort is asked for while the run is pumping messages, so it arrives in the middle of the
    // work. Both templates are written all the same; the abort shows in the false answer and the
    // missing text.
    m_view.m_pfnOnPump = [&] { m_view.RequestAbort(); };

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateTemplate, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(WorkFiles(".qtf"), (std::vector<std::string>{"A.qtf", "B.qtf"}));
    EXPECT_TRUE(m_view.m_arrLabels.empty());
}

} // namespace
