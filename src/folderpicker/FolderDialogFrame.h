// The folder picker's actions on the text of its "Folder:" box: Open's
// checks with their messages, the move of the folder list to a typed path,
// the limit on a new folder's name and the creation of a folder. Both the
// dialog (for Open) and the box (for Enter and typing) call it. Messages and
// questions go to the dialog's CUserPrompts. User-interface thread only.
#pragma once

#include "maintenance/UserPrompts.h"

#include <string>

class CFolderDialog;
class CFolderPathRules;

class CFolderDialogFrame {
public:
    // dialog, rules and prompts must outlive the object.
    CFolderDialogFrame(CFolderDialog& dialog, const CFolderPathRules& rules, CUserPrompts& prompts);
    virtual ~CFolderDialogFrame() = default;

    // Open, on the box's current text. Success: the list moves to the typed
    // folder (created first, with the folders above it, after a Yes to the
    // question) and the dialog closes with OK on the folder the list shows.
    // Failure: a message (an invalid folder or drive, a file, an over-long
    // new name, or the system's reason a folder could not be created) or a
    // No to the question; the dialog stays open with the focus in the box.
    void OnOpen();

    // Moves the list to the folder strText names, relative to the folder
    // shown, when it is one. The box keeps the list's new folder (caret at
    // its end) when that is what was typed, or the typed text was empty or
    // began with "."; otherwise the typed text and its selection come back,
    // so typing goes on undisturbed. Nothing else changes when strText names
    // no folder.
    void NavigateTo(const std::string& strText);

    // True when a folder may be created as strText; otherwise shows the
    // name-length message and returns false.
    bool CheckNewFolderName(const std::string& strText);

    // Creates the folder strText names and the missing folders above it.
    // False after showing the typed text with the system's reason when that
    // failed; folders made before the failure stay.
    bool CreateFolder(const std::string& strText);

    const CFolderPathRules& GetRules() const { return *m_pRules; }
    CUserPrompts& GetPrompts() const { return *m_pPrompts; }
    // The folder the list shows, ending with '/'.
    const std::string& GetShownFolder() const;

private:
    void Accept(const std::string& strText);
    void Stop();

    CFolderDialog* m_pDialog;
    const CFolderPathRules* m_pRules;
    CUserPrompts* m_pPrompts;
};
