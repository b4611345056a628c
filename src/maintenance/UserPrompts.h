// The two kinds of message box a run, a migration or the folder picker may
// show, behind an interface so that the command line, the wizard and the
// tests each answer them their own way. Called on the user-interface thread;
// each call returns when the box is answered.
#pragma once

#include <string>

// What a yes/no question asks, whatever its wording: the command line's flags
// and the tests answer by this, so a reworded text changes no answer.
enum class Question {
    // Close the host program before a maintenance run changes mailboxes.
    CloseHost,
    // Close the host program before a migration changes its files.
    CloseHostForMigration,
    // Take a backup copy before mailboxes are rewritten.
    TakeBackup,
    // Create a folder that the folder picker was given but does not exist.
    CreateFolder,
};

class CUserPrompts {
public:
    virtual ~CUserPrompts() = default;

    // The application's own box: OK only, exclamation icon, captioned with
    // the application's title ("WizardPelloquin").
    virtual void ShowFrameworkBox(const std::string& strText) = 0;

    // The plain system box captioned "Pelloquin" with Yes and No and no icon,
    // showing strText, which asks question. True for Yes.
    virtual bool AskYesNo(Question question, const std::string& strText) = 0;

    // The same plain system box with only OK.
    virtual void ShowSystemBox(const std::string& strText) = 0;
};
