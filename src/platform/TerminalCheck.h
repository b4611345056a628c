// Whether the command line talks to a person. On a terminal the status of a
// run is one line redrawn in place on standard error; anywhere else (a pipe,
// a file, a log) it would be a heap of carriage returns, so only whole lines
// are written. The variable PELLOQUIN_TERMINAL overrides what standard error
// is taken for ("1": a terminal, "0": not one), so that a recording of a
// session, or a test, can see the progress line, and a terminal can be
// spared it. Any thread.
#pragma once

// The variable that overrides what standard error is taken for.
inline constexpr const char* TerminalVariable = "PELLOQUIN_TERMINAL";

class CTerminalCheck {
public:
    virtual ~CTerminalCheck() = default;

    // Whether the status line may be redrawn in place on standard error.
    static bool IsErrorTerminal();
    // Whether a question may be asked: standard input and standard error are
    // both real terminals (the variable does not make one of a pipe).
    static bool CanAsk();
};
