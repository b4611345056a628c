// The two kinds of message box a run or a migration may show, behind an
// interface so that the command line, the wizard and the tests each answer
// them their own way.
#pragma once

#include <string>

class CUserPrompts {
public:
    virtual ~CUserPrompts() = default;

    // The application's own box: OK only, exclamation icon, captioned with
    // the application's title ("WizardPelloquin").
    virtual void ShowFrameworkBox(const std::string& strText) = 0;

    // The plain system box captioned "Pelloquin" with Yes and No and no icon.
    // True for Yes.
    virtual bool AskYesNo(const std::string& strText) = 0;
};
