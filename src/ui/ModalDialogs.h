// The wizard's boxes and dialogs as the user sees them: Qt message boxes,
// the folder picker for the backup folder, and Qt's file dialogs, each
// modal over the window that is active when it opens.
// The framework box is captioned with the application's title and shows the
// exclamation icon; the system box is captioned "Pelloquin" and shows none.
#pragma once

#include "ui/WizardDialogs.h"

#include <QString>

inline constexpr const char* SystemBoxCaption = "Pelloquin";

class CEnv;

class CModalDialogs : public CWizardDialogs {
public:
    // The folder picker looks at folders through pEnv, which must outlive
    // this object.
    explicit CModalDialogs(CEnv* pEnv);

    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override;
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override;
    bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) override;
    bool BrowseForFolder(const std::string& strTitle, std::string* pstrFolder) override;

    // The file dialog's name filters for a filter written as
    // "Description|pattern|Description|pattern||": one "Description
    // (pattern)" per pair, the pattern added only when the description does
    // not already show it.
    static QString ToNameFilters(const std::string& strFilter);

private:
    // Where the file dialog and the folder browser open: the folder last
    // chosen in either, or the start-up folder.
    CEnv* m_pEnv;
    QString m_strLastFolder;
};
