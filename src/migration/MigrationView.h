// The migration page as its toolkit-free logic (CMigrationRunner) drives it:
// besides the status line and progress bar, the list of chosen file names,
// the locking of the page's buttons during a run, and the two dialogs that
// choose old files and the old installation's folder.
// UI thread only; must outlive the runner it is given to.
#pragma once

#include "migration/MigrationProgress.h"

#include <string>
#include <vector>

class CMigrationView : public CMigrationProgress {
public:
    // Replaces the list of chosen file names.
    virtual void SetListNames(const std::vector<std::string>& arrNames) = 0;

    // bRunning true: disables everything that could start a second run or
    // leave the page (the wizard buttons, Cancel, Browse); Abort stays
    // usable. False: Browse and Cancel again, and Back and Finish.
    virtual void LockForRun(bool bRunning) = 0;

    // The open-file dialog with filter strFilter ("Description|pattern||"),
    // several files allowed. True with the selection in the dialog's form:
    // either one part, the full path of the one chosen file, or the folder
    // followed by one part per chosen name. False when cancelled.
    virtual bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) = 0;

    // The folder browser titled strTitle. True with the chosen folder
    // (without a trailing separator) in *pstrFolder; false when cancelled,
    // leaving *pstrFolder unchanged.
    virtual bool ChooseFolder(const std::string& strTitle, std::string* pstrFolder) = 0;
};
