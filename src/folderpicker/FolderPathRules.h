// What a text typed into the folder picker's "Folder:" box means and what the
// picker does with it: which texts Open accepts, refuses or offers to create,
// what Enter and an edit of the box lead to, what completion proposes, and
// the limit on a new folder's name. Kept apart from the dialog so that every
// decision can be checked on a real folder tree without a window.
//
// Texts are UTF-8 and '/' separates folders. A text that does not begin with
// '/' names a path below the folder the picker shows ("shown folder", ending
// with '/'). Folders are named lexically: "." and ".." are resolved on the
// text, as a shell's cd does, so the list never shows a path the user did not
// walk. There are no drive letters: a letter, a colon and a separator ("C:/",
// or "C:\" as typed out of habit) names a drive that does not exist.
//
// Any thread may call these; the file system is reached only through the
// CEnv given at construction, which must outlive the object.
#pragma once

#include "platform/Env.h"

#include <optional>
#include <string>
#include <vector>

// What Open does with the box's text.
enum class OpenVerdict {
    // Move the list to the text's folder (if it names one) and close with OK.
    Accept,
    // Refuse with a message; the dialog stays open.
    NotValidFolder,
    DriveInvalid,
    FileNotDirectory,
    // Ask whether to create the folder; on Yes check its name, create it and
    // accept.
    AskCreate,
};

struct OpenDecision {
    OpenVerdict verdict = OpenVerdict::Accept;
    // The text Open goes on with: the typed text, without one trailing
    // separator once the special forms are passed. Messages show this.
    std::string strText;
};

// What Enter in the box does; it never closes the dialog.
enum class EnterAction {
    // Move the list to the text's folder if it names one.
    Move,
    // Move, then end the box's text with a separator.
    MoveAndTidy,
    // Ask whether to create the folder; on Yes create it, move and tidy.
    AskCreate,
};

struct EnterDecision {
    EnterAction action = EnterAction::Move;
    std::string strText;
};

// What follows a change of the box's text by a typed character or Delete.
enum class EditAction {
    // Leave the list where it is.
    Nothing,
    // Move the list to the folder the text names.
    Move,
    // The text is no folder to move to; a typed character may complete it.
    Complete,
};

class CFolderPathRules {
public:
    explicit CFolderPathRules(CEnv* pEnv);
    virtual ~CFolderPathRules() = default;

    // The folder above all others, "/".
    static std::string RootFolder();
    // The absolute, lexically normalised path strText names when typed while
    // strShownFolder is shown; no trailing separator except for "/".
    static std::string Resolve(const std::string& strText, const std::string& strShownFolder);
    // strPath with a separator at its end; "" stays "".
    static std::string WithTrailingSeparator(const std::string& strPath);
    // The folder above the absolute folder strPath; "/" is its own parent.
    static std::string ParentFolder(const std::string& strPath);
    // "/" and each folder from there down to the absolute folder strPath.
    static std::vector<std::string> FolderChain(const std::string& strPath);

    // Whether moving the list while the box read strTyped ended where the
    // user meant to go, judged on the box's new text strNow: then the new
    // text stays; otherwise the typed text is put back.
    static bool LandedWhereTyped(const std::string& strTyped, const std::string& strNow);

    // Whether a folder may be created under the name strText ends with: the
    // part after the last separator, trimmed of white space, holds at most 30
    // characters. A text without a separator always passes.
    static bool IsNewFolderNameAllowed(const std::string& strText);

    // The message (or, for AskCreate, the question) for a decision that is
    // not Accept: the text followed by the verdict's line.
    static std::string MessageText(const OpenDecision& decision);
    // The question asked before a missing folder strText is created.
    static std::string CreateQuestionText(const std::string& strText);
    // What the user is told when creating the folder typed as strText failed
    // as status says (at the folder it names, with the system's words).
    static std::string CreateFailedText(const std::string& strText, const CStatus& status);

    // True when the absolute path names a folder (a link to one included).
    bool IsExistingFolder(const std::string& strPath) const;

    // The folder the picker opens on: strInitial resolved against "/" when
    // it is a folder, else its nearest existing ancestor; "" when strInitial
    // is empty or not absolute.
    std::string StartingFolder(const std::string& strInitial) const;

    // Open's checks on the box's text, in their fixed order.
    OpenDecision DecideOpen(const std::string& strText, const std::string& strShownFolder) const;
    // Enter's decision on the box's text.
    EnterDecision DecideEnter(const std::string& strText, const std::string& strShownFolder) const;
    // The step after an edit made the box read strText.
    EditAction DecideAfterEdit(const std::string& strText, const std::string& strShownFolder) const;

    // The characters that complete strText's last part to the one folder
    // whose name begins with it ("" when it is already whole); nothing when
    // no folder or more than one matches, or the text's folder cannot be
    // read. Files never count. Case distinguishes names, as on the disk.
    std::optional<std::string> CompletionSuffix(const std::string& strText, const std::string& strShownFolder) const;

    // Creates the absolute folder strPath and every missing folder above it.
    // On failure returns why, naming the folder that could not be made;
    // folders made before it stay.
    CStatus CreateFolder(const std::string& strPath) const;

private:
    CEnv* m_pEnv;
};
