// Makes sure the host program is not running before mailbox or template
// files change: offers to close it, asks it to end, and waits a bounded time.
// UI thread only: it asks through the page's prompts and blocks, pumping
// nothing, for at most HostCloseTimeout while the host ends.
#pragma once

#include "maintenance/UserPrompts.h"

#include <string>

class CHostProcesses;

// How long to wait for the host to end after the close request.
inline constexpr unsigned HostCloseTimeout = 10000;

// The processing page's question.
inline constexpr const char* HostCloseQuestion =
    "Zarvell needs to be closed before performing this operation.\nDo you want to close Zarvell now?";
inline constexpr const char* HostCloseTimeoutText = "Could not close Zarvell. Please Wait ..!";

// True when the operation may go ahead: no host was running, or it was asked
// to close (also when it did not close in time; the timeout text was then
// shown). False when the user answered No; nothing was sent then.
bool CloseHostApplication(CUserPrompts& prompts, Question question, const std::string& strQuestion,
                          CHostProcesses* pHost);
