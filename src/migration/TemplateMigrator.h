// Moves one response template of an older Zarvell installation into the
// current working directory: its product line is rewritten to the
// version-free product definition, its settings file is copied across, the
// template is written under a name not yet taken and registered for the
// current product, where Zarvell's template tool finds it.
//
// Template files are text files of the host's platform: they are read with
// carriage-return/line-feed pairs turned into line feeds, ending at a Ctrl-Z
// or zero byte, and written with every line feed as carriage return plus
// line feed.
//
// Any thread, one template at a time; the registry and env given must
// outlive the migrator.
#pragma once

#include "platform/Env.h"

#include <string>
#include <string_view>

class CRegistry;

// One rewrite of an older product line; the rules are tried in table order
// and only the first whose line occurs in a template is applied.
struct ProductDefinitionRule {
    std::string_view strLine;
    std::string_view strReplacement;
    std::string_view strProduct;
    std::string_view strVersion;
};

inline constexpr ProductDefinitionRule ProductDefinitionRules[] = {
    {"Prd_Name = OUTLOOK2000.PRD", "Prd_Name = OUTLOOK.PRD", "OUTLOOK", "2000"},
    {"Prd_Name = OUTLOOK2002.PRD", "Prd_Name = OUTLOOK.PRD", "OUTLOOK", "2002"},
    {"Prd_Name = OUTLOOK2003.PRD", "Prd_Name = OUTLOOK.PRD", "OUTLOOK", "2003"},
    {"Prd_Name = EXCEL2000.PRD", "Prd_Name = EXCEL.PRD", "EXCEL", "2000"},
    {"Prd_Name = EXCEL2002.PRD", "Prd_Name = EXCEL.PRD", "EXCEL", "2002"},
    {"Prd_Name = EXCEL2003.PRD", "Prd_Name = EXCEL.PRD", "EXCEL", "2003"},
    {"Prd_Name = ACCESS2000.PRD", "Prd_Name = ACCESS.PRD", "ACCESS", "2000"},
    {"Prd_Name = ACCESS2002.PRD", "Prd_Name = ACCESS.PRD", "ACCESS", "2002"},
    {"Prd_Name = ACCESS2003.PRD", "Prd_Name = ACCESS.PRD", "ACCESS", "2003"},
};

inline constexpr std::string_view SettingsLineStart = "Prd_Settings =";
inline constexpr std::string_view SettingsExtension = ".qpi";

// The settings file beside the program that names the current product.
inline constexpr const char* ProductSettingsFileName = "Pelloquin.ini";
inline constexpr const char* ProductSettingsSection = "SECTION";
inline constexpr const char* ProductSettingsKey = "PRODUCTNAME";
// The product name is read into a buffer of this many characters, its
// terminating zero included.
inline constexpr size_t ProductNameBufferSize = 260;

// The registry key that lists a product's templates is
// TemplateKeyPrefix + product name + TemplateKeySuffix.
inline constexpr const char* TemplateKeyPrefix = "Software\\Quorvik\\";
inline constexpr const char* TemplateKeySuffix = "\\Tempwright\\Templates";
inline constexpr const char* RegisteredTemplateData = "1";

class CTemplateMigrator {
public:
    // strModuleFolder is where "Pelloquin.ini" is read (ending with the
    // separator; "" reads nothing); pRegistry is where templates are
    // registered. The registry and the env must outlive the migrator.
    CTemplateMigrator(std::string strModuleFolder, CRegistry* pRegistry, CEnv* pEnv);
    virtual ~CTemplateMigrator();

    // Migrates the template strSource, whose file name is strFileName, from
    // the old installation folder strOldDir into strWorkDir (both ending with
    // the separator). Returns 1 when the template was written and its
    // registration attempted. 0 when it was not written: the source cannot
    // be read, it has no settings line ending in a line feed, the working
    // directory is empty, or the output cannot be made (then nothing of it is
    // left behind, though the settings file may already have been copied).
    // The settings file, named by the template, is copied from strOldDir to
    // strWorkDir over any file there, and only when its name is a plain file
    // name and strOldDir is known; a missing one is not an error. When 1 and
    // pstrTarget is given, *pstrTarget receives the path written: a free
    // name like strFileName in strWorkDir (see MakeUniqueFileName).
    int MigrateTemplateFile(std::string strSource, std::string strWorkDir, std::string strOldDir,
                            std::string strFileName, std::string* pstrTarget = nullptr);

    // Registers the migrated template pszPath for the product named in
    // "Pelloquin.ini". 1 when the registry value was written; 0 when no path
    // is given, no product is named, or the registry cannot be written.
    int RegisterTemplate(const char* pszPath);

private:
    bool ReadTemplateText(const std::string& strPath, std::string* pstrText);
    bool WriteTemplateText(const std::string& strPath, const std::string& strText);
    void CopySettingsFile(const std::string& strFrom, const std::string& strTo);

    std::string m_strModuleFolder;
    CRegistry* m_pRegistry;
    CEnv* m_pEnv;
};
