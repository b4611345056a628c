// The folder picker: a modal dialog in which the user browses to a folder,
// or types one with completion, and confirms it with Open. It never returns
// a file: the result is always a folder the dialog has shown, ending with
// '/'. A typed folder that does not exist is created (with the folders above
// it) after a question. In the list, Enter on a folder enters it and
// Backspace goes up, the keyboard staying in the list; Alt+O is Open. The wizard's backup question uses it to choose
// the backup folder.
//
// Its parts: the folder list over the file system with the "Look in" box,
// Back and Up; the "Files of type" box; the "Folder:" box (CFolderEdit,
// object name "181"); the default button "Open" ("182") and "Cancel" ("2").
// What Open, Enter and typing do is decided by CFolderPathRules and carried
// out by CFolderDialogFrame. Messages and questions go to the caller's
// CUserPrompts. Everything runs on the user-interface thread.
#pragma once

#include "maintenance/UserPrompts.h"
#include "platform/Env.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFolderDialogFrame;
class CFolderEdit;
class CFolderFilterList;
class CFolderPathRules;
class QComboBox;
class QFileIconProvider;
class QFileSystemModel;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QToolButton;

class CFolderDialog : public QDialog {
    Q_OBJECT

public:
    // strInitialFolder: the absolute folder to open on; "" (or a folder that
    // does not exist) opens on its nearest existing parent, else the user's
    // home folder. strExtraFilter: extra "Files of type" entries as
    // description|pattern pairs; "" offers "Show Folders Only" alone, no text
    // at all adds "All Files (*.*)". prompts (and pEnv) must outlive the
    // dialog. Nothing is shown until ShowModal.
    CFolderDialog(const std::string& strInitialFolder, const std::optional<std::string>& strExtraFilter,
                  CUserPrompts& prompts, QWidget* pParent, CEnv* pEnv);
    ~CFolderDialog() override;

    // Replaces the title ("Select Folder" until then).
    void SetTitle(const std::string& strTitle);

    // Shows the dialog and returns when it closes: true after Open (then
    // GetFolder is the chosen folder, which exists), false after Cancel.
    bool ShowModal();

    // The folder the list shows, ending with '/'; after ShowModal returned
    // true, the chosen folder.
    const std::string& GetFolder() const { return m_strFolder; }

    // Moves the list to the absolute folder strPath when it is one and makes
    // the "Folder:" box read it (ending with '/'), caret at its end and focus
    // in it. Returns false, changing nothing, when strPath is no folder.
    bool MoveToFolder(const std::string& strPath);

    CFolderEdit* GetFolderEdit() const { return m_pEdit; }

    // Showing leaves the caret at the end of the box's text, nothing
    // selected, so that typing goes on from the folder shown.
    void setVisible(bool bVisible) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void BuildControls();
    void ApplyFilter(int nIndex);
    void ShowFolder(const std::string& strPath);
    // MoveToFolder; bFromList keeps the keyboard in the list, on the new
    // folder's first entry.
    bool MoveTo(const std::string& strPath, bool bFromList);
    void FocusFirstRow();
    // Enter or a double-click on an entry of the list: a folder is entered.
    void OnItemActivated(const QModelIndex& index);
    void OnBack();
    void OnUp();

    std::string m_strFolder;
    // Folders left by a move, latest last, for Back.
    std::vector<std::string> m_arrHistory;
    std::unique_ptr<CFolderPathRules> m_pRules;
    std::unique_ptr<CFolderFilterList> m_pFilters;
    std::unique_ptr<CFolderDialogFrame> m_pFrame;
    std::unique_ptr<QFileIconProvider> m_pIconProvider;
    // The list moved with the keyboard: its first entry gets the focus row
    // once loaded.
    bool m_bFocusFirstRow = false;

    QFileSystemModel* m_pModel = nullptr;
    QComboBox* m_pLookIn = nullptr;
    QToolButton* m_pBack = nullptr;
    QToolButton* m_pUp = nullptr;
    QListView* m_pList = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    CFolderEdit* m_pEdit = nullptr;
    QPushButton* m_pOpen = nullptr;
    QComboBox* m_pFileType = nullptr;
    QPushButton* m_pCancel = nullptr;
};
