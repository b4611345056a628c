// The folder picker's "Folder:" box (object name "181"). Enter and Escape
// are the box's own keys, so the dialog never closes from here; Tab goes on
// to Open, the next control. Enter moves the list to the typed folder
// (creating a missing one after a question), typing a path that ends with
// '/' moves the list at once, and other typing completes the path's last
// part to the one folder it can begin, selecting the added characters so
// that the next one typed replaces them. Backspace and Delete never
// complete. User-interface thread only.
#pragma once

#include <QLineEdit>

#include <string>

class CFolderDialogFrame;

class CFolderEdit : public QLineEdit {
    Q_OBJECT

public:
    // frame must outlive the box.
    CFolderEdit(CFolderDialogFrame& frame, QWidget* pParent);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnEnter();
    // After the text was changed by a key: move the list when the text now
    // names a folder to move to, else complete if allowed. Focus stays here.
    void AfterEdit(bool bMayComplete);
    void Complete();
    void MoveAndTidy(const std::string& strText);

    CFolderDialogFrame* m_pFrame;
};
