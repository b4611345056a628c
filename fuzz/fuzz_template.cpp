// Feeds arbitrary bytes to template migration as an older template, under an
// arbitrary file name, and migrates it twice. Besides not crashing, the
// migration must follow the template's own text: a template without a
// settings line ending in a line feed migrates to nothing; any other is
// written, both times, under a free name with no character a file name may
// not hold, as its text-mode reading with the first matching product line
// rewritten, written back with carriage return and line feed; the settings
// file it names is copied across only when that name is a plain file name;
// each copy is registered for the product named beside the program unless
// its path holds a line break, which no registry line could keep. Nothing is
// written outside the working directory and the registry.
//
// Input: byte 0, low six bits: the length of the file name that follows
// (separators and zero bytes dropped, as no file name holds them); the rest
// is the template file.
#include "FuzzInput.h"
#include "FuzzOracles.h"
#include "FuzzWorkspace.h"

#include "migration/TemplateMigrator.h"
#include "platform/RegistryFile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint8_t NameLengthMask = 0x3F;
constexpr const char* ModuleFolder = "Module/";
constexpr const char* OldFolder = "Old/";
constexpr const char* WorkFolder = "Work/";
constexpr const char* SourceFolder = "Source/";
constexpr const char* RegistryFolder = "Registry/";
constexpr const char* RegistryName = "Registry/registry.reg";
constexpr const char* SourceName = "Source/template";
constexpr const char* ProductName = "Quill Mail";
constexpr std::string_view ForbiddenNameChars = "<>?/*|\":";
constexpr size_t Migrations = 2;

// Settings files of the older installation: a bare name, names with a
// product and version appended, and one with a trailing blank.
constexpr const char* OldSettingsNames[] = {"Default", "DefaultOUTLOOK2000", "DefaultEXCEL2003", "Std", "Std "};

// What a migrated template must hold and which settings file it names.
struct ExpectedMigration {
    bool bWritten = false;
    std::string strOutput;
    std::string strSettingsName;
};

// The text as text-mode reading gives it: up to a Ctrl-Z or zero byte, each
// carriage return that comes before a line feed dropped.
std::string ReadAsText(std::string_view strRaw)
{
    strRaw = strRaw.substr(0, std::min(strRaw.find('\x1A'), strRaw.find('\0')));
    std::string strText;
    for (size_t n = 0; n < strRaw.size(); ++n) {
        if (!(strRaw[n] == '\r' && n + 1 < strRaw.size() && strRaw[n + 1] == '\n'))
            strText += strRaw[n];
    }
    return strText;
}

ExpectedMigration Expect(const std::string& strRaw)
{
    ExpectedMigration expected;
    std::string strText = ReadAsText(strRaw);
    std::string strSuffix;
    for (const ProductDefinitionRule& rule : ProductDefinitionRules) {
        if (strText.find(rule.strLine) == std::string::npos)
            continue;
        std::string strRewritten;
        size_t nFrom = 0;
        for (size_t nAt; (nAt = strText.find(rule.strLine, nFrom)) != std::string::npos;) {
            strRewritten.append(strText, nFrom, nAt - nFrom).append(rule.strReplacement);
            nFrom = nAt + rule.strLine.size();
        }
        strText = strRewritten + strText.substr(nFrom);
        strSuffix = std::string(rule.strProduct) + std::string(rule.strVersion);
        break;
    }
    const size_t nLine = strText.find(SettingsLineStart);
    const size_t nEnd = nLine == std::string::npos ? nLine : strText.find('\n', nLine + SettingsLineStart.size());
    if (nEnd == std::string::npos)
        return expected;
    expected.bWritten = true;
    std::string strName = strText.substr(nLine + SettingsLineStart.size(), nEnd - nLine - SettingsLineStart.size());
    strName.erase(0, std::min(strName.size(), strName.find_first_not_of(" \t\n\r\v\f")));
    while (!strName.empty() && strName.back() == '\r')
        strName.pop_back();
    expected.strSettingsName = strName + strSuffix;
    for (char c : strText) {
        if (c == '\n')
            expected.strOutput += '\r';
        expected.strOutput += c;
    }
    return expected;
}

bool HoldsLineBreak(const std::string& strText)
{
    return strText.find_first_of("\r\n") != std::string::npos;
}

std::string SettingsContent(const std::string& strName)
{
    return "[" + strName + "]\r\nWidth=80\r\n";
}

void PrepareInstallation(CFuzzWorkspace& workspace)
{
    workspace.MakeFolder(ModuleFolder);
    workspace.WriteFile(std::string(ModuleFolder) + ProductSettingsFileName, "[" + std::string(ProductSettingsSection) +
                                                                                 "]\r\n" + ProductSettingsKey + "=" +
                                                                                 ProductName + "\r\n");
    workspace.MakeFolder(OldFolder);
    for (const char* pszName : OldSettingsNames)
        workspace.WriteFile(OldFolder + std::string(pszName) + std::string(SettingsExtension),
                            SettingsContent(pszName));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CFuzzWorkspace s_workspace;
    static const std::vector<std::string> s_arrOldFiles = [] {
        PrepareInstallation(s_workspace);
        return s_workspace.List(OldFolder);
    }();
    static const std::vector<std::string> s_arrRootEntries = [] {
        for (const char* pszFolder : {WorkFolder, SourceFolder, RegistryFolder})
            s_workspace.MakeFolder(pszFolder);
        return s_workspace.List("");
    }();
    for (const char* pszFolder : {WorkFolder, SourceFolder, RegistryFolder})
        s_workspace.Clear(pszFolder);

    CFuzzInput input(pData, nSize);
    std::string strFileName = input.TakeText(input.TakeByte() & NameLengthMask);
    strFileName.erase(
        std::remove_if(strFileName.begin(), strFileName.end(), [](char c) { return c == '/' || c == '\0'; }),
        strFileName.end());
    const std::string strTemplate = input.TakeRest();
    s_workspace.WriteFile(SourceName, strTemplate);

    CRegistryFile registry(s_workspace.Path(RegistryName), CEnv::Default());
    CTemplateMigrator migrator(s_workspace.Path(ModuleFolder), &registry, CEnv::Default());
    const ExpectedMigration expected = Expect(strTemplate);
    for (size_t n = 0; n < Migrations; ++n) {
        const int nResult = migrator.MigrateTemplateFile(s_workspace.Path(SourceName), s_workspace.Path(WorkFolder),
                                                         s_workspace.Path(OldFolder), strFileName);
        FuzzCheck(nResult == (expected.bWritten ? 1 : 0), "a template is migrated exactly when it names its settings");
    }

    std::vector<std::string> arrOutputs = s_workspace.List(WorkFolder);
    const std::string strSettingsFile = expected.strSettingsName + std::string(SettingsExtension);
    const bool bSettingsCopied = expected.bWritten && std::find(s_arrOldFiles.begin(), s_arrOldFiles.end(),
                                                                strSettingsFile) != s_arrOldFiles.end();
    if (bSettingsCopied) {
        std::string strCopy;
        FuzzCheck(s_workspace.ReadFile(WorkFolder + strSettingsFile, &strCopy) &&
                      strCopy == SettingsContent(expected.strSettingsName),
                  "the settings file the template names is copied whole");
        arrOutputs.erase(std::find(arrOutputs.begin(), arrOutputs.end(), strSettingsFile));
    }
    FuzzCheck(arrOutputs.size() == (expected.bWritten ? Migrations : 0),
              "each migration writes one template and nothing else");

    const std::string strKey = TemplateKeyPrefix + std::string(ProductName) + TemplateKeySuffix;
    for (const std::string& strOutput : arrOutputs) {
        FuzzCheck(strOutput.find_first_of(ForbiddenNameChars) == std::string::npos,
                  "a migrated template's name holds no forbidden character");
        std::string strWritten;
        FuzzCheck(s_workspace.ReadFile(WorkFolder + strOutput, &strWritten) && strWritten == expected.strOutput,
                  "a migrated template holds its rewritten text");
        const std::string strPath = s_workspace.Path(WorkFolder) + strOutput;
        std::string strData;
        const bool bRegistered =
            registry.GetStringValue(strKey, strPath, &strData) && strData == RegisteredTemplateData;
        FuzzCheck(bRegistered == !HoldsLineBreak(strPath), "a migrated template is registered under its path");
    }
    FuzzCheck(s_workspace.List(OldFolder) == s_arrOldFiles && s_workspace.List("") == s_arrRootEntries,
              "nothing is written outside the working directory and the registry");
    return 0;
}
