#include "migration/TemplateMigrator.h"

#include "headers/TextRules.h"
#include "maintenance/FileSetRoutines.h"
#include "platform/PrivateProfile.h"
#include "platform/Registry.h"

#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr char CtrlZ = '\x1A';

// The text as the host platform's text-mode reading delivers it.
std::string DecodeTextMode(std::string_view strRaw)
{
    strRaw = strRaw.substr(0, strRaw.find(CtrlZ));
    strRaw = strRaw.substr(0, strRaw.find('\0'));
    std::string strText;
    strText.reserve(strRaw.size());
    for (size_t i = 0; i < strRaw.size(); ++i) {
        if (strRaw[i] == '\r' && i + 1 < strRaw.size() && strRaw[i + 1] == '\n')
            continue;
        strText += strRaw[i];
    }
    return strText;
}

std::string EncodeTextMode(std::string_view strText)
{
    std::string strRaw;
    strRaw.reserve(strText.size() + strText.size() / 16);
    for (char c : strText) {
        if (c == '\n')
            strRaw += '\r';
        strRaw += c;
    }
    return strRaw;
}

// Rewrites the product line by the first rule that matches; that rule, or
// nullopt when none does.
std::optional<ProductDefinitionRule> ApplyProductRule(std::string& strText)
{
    for (const ProductDefinitionRule& rule : ProductDefinitionRules) {
        if (strText.find(rule.strLine) != std::string::npos) {
            strText = TextRules::ReplaceAll(strText, rule.strLine, rule.strReplacement);
            return rule;
        }
    }
    return std::nullopt;
}

// The settings name comes from the template, that is from outside: only a
// plain name may form a path, so that no template can make the copy read or
// write outside the two installation folders.
bool IsPlainFileName(const std::string& strName)
{
    return !strName.empty() && strName != "." && strName != ".." && strName.find_first_of("/\\") == std::string::npos;
}

} // namespace

CTemplateMigrator::CTemplateMigrator(std::string strModuleFolder, CRegistry* pRegistry, CEnv* pEnv)
    : m_strModuleFolder(std::move(strModuleFolder)), m_pRegistry(pRegistry), m_pEnv(pEnv)
{
}

CTemplateMigrator::~CTemplateMigrator() = default;

bool CTemplateMigrator::ReadTemplateText(const std::string& strPath, std::string* pstrText)
{
    std::string strRaw;
    if (!m_pEnv->ReadWholeFile(strPath, &strRaw))
        return false;
    *pstrText = DecodeTextMode(strRaw);
    return true;
}

bool CTemplateMigrator::WriteTemplateText(const std::string& strPath, const std::string& strText)
{
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, nullptr);
    if (!pFile)
        return false;
    const std::string strRaw = EncodeTextMode(strText);
    if (!pFile->SetLength(0) || !pFile->WriteAt(0, strRaw.data(), strRaw.size())) {
        // A half-written template would be picked up by the template tool
        // later as if it were whole.
        pFile.reset();
        m_pEnv->DeleteFile(strPath);
        return false;
    }
    return true;
}

void CTemplateMigrator::CopySettingsFile(const std::string& strFrom, const std::string& strTo)
{
    // Copied beside the target and renamed over it, so that an existing
    // settings file is replaced whole or not at all, and a copy of a file
    // onto itself cannot destroy it.
    const std::string strTemp = MakeUniqueFileName(strTo + ".part", m_pEnv);
    if (m_pEnv->CopyFile(strFrom, strTemp) != FileErrorCause::None)
        return;
    if (m_pEnv->RenameFile(strTemp, strTo) != FileErrorCause::None)
        m_pEnv->DeleteFile(strTemp);
}

int CTemplateMigrator::MigrateTemplateFile(std::string strSource, std::string strWorkDir, std::string strOldDir,
                                           std::string strFileName, std::string* pstrTarget)
{
    // Without a working directory the target would land in whatever folder
    // the process happens to run in.
    if (strWorkDir.empty())
        return 0;

    std::string strText;
    if (!ReadTemplateText(strSource, &strText))
        return 0;

    std::optional<ProductDefinitionRule> rule = ApplyProductRule(strText);

    size_t nSettings = strText.find(SettingsLineStart);
    if (nSettings == std::string::npos)
        return 0;
    size_t nNameStart = nSettings + SettingsLineStart.size();
    size_t nLineEnd = strText.find('\n', nNameStart);
    if (nLineEnd == std::string::npos)
        return 0;
    std::string strSettingsName = strText.substr(nNameStart, nLineEnd - nNameStart);
    strSettingsName.erase(0, strSettingsName.find_first_not_of(" \t\n\r\v\f"));
    strSettingsName.erase(strSettingsName.find_last_not_of('\r') + 1);
    if (rule) {
        strSettingsName += rule->strProduct;
        strSettingsName += rule->strVersion;
    }

    if (!strOldDir.empty() && IsPlainFileName(strSettingsName)) {
        const std::string strSettingsFile = strSettingsName + std::string(SettingsExtension);
        CopySettingsFile(strOldDir + strSettingsFile, strWorkDir + strSettingsFile);
    }

    const std::string strTarget = MakeUniqueFileName(strWorkDir + strFileName, m_pEnv);
    if (!WriteTemplateText(strTarget, strText))
        return 0;
    RegisterTemplate(strTarget.c_str());
    if (pstrTarget)
        *pstrTarget = strTarget;
    return 1;
}

int CTemplateMigrator::RegisterTemplate(const char* pszPath)
{
    if (!pszPath || !*pszPath || m_strModuleFolder.empty())
        return 0;
    std::string strProduct = ReadProfileString(m_strModuleFolder + ProductSettingsFileName, ProductSettingsSection,
                                               ProductSettingsKey, "", m_pEnv);
    if (strProduct.size() > ProductNameBufferSize - 1)
        strProduct.resize(ProductNameBufferSize - 1);
    if (strProduct.empty())
        return 0;

    const std::string strKey = TemplateKeyPrefix + strProduct + TemplateKeySuffix;
    return m_pRegistry->SetStringValue(strKey, pszPath, RegisteredTemplateData) ? 1 : 0;
}
