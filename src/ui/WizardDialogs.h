// Every modal box and dialog the wizard shows, behind one interface: the
// framework box and the system box of the runs, the backup-folder picker of
// the processing page, and the open-file dialog and folder browser of the
// migration page. The program answers them with real modal dialogs
// (CModalDialogs); tests answer them from a script, so no test ever waits
// on a modal loop. User-interface thread only; each call returns when the
// user has answered.
#pragma once

#include "maintenance/UserPrompts.h"

#include <string>
#include <vector>

class CWizardDialogs : public CUserPrompts {
public:
    // The backup-folder picker titled strTitle, opened at strInitialFolder.
    // True with the chosen folder, ending with the separator, in
    // *pstrFolder; false when cancelled, *pstrFolder unchanged.
    virtual bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                              std::string* pstrFolder) = 0;

    // The open-file dialog with filter strFilter ("Description|pattern||"),
    // several files allowed. True with the selection as the migration page
    // reads it: one part, the full path of the one chosen file, or the
    // folder followed by one part per chosen name. False when cancelled.
    virtual bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) = 0;

    // The folder browser titled strTitle, opened where the last open-file
    // dialog or folder browser left off (or the program's start-up folder);
    // the next open-file dialog opens in the folder chosen. True with the
    // chosen folder, without a trailing separator, in *pstrFolder; false when
    // cancelled, *pstrFolder unchanged.
    virtual bool BrowseForFolder(const std::string& strTitle, std::string* pstrFolder) = 0;
};
