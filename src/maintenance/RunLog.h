// The log every maintenance and migration run appends to, from the command
// line and the wizard alike: when, which command on which installation, each
// mailbox with its outcome, sizes and reason, each backup made with where it
// went, and each old file a migration was given with what became of it. It
// lives in "pelloquin/run.log" below $XDG_STATE_HOME (default
// ~/.local/state), so it outlasts the installation's own folders.
#pragma once

#include "maintenance/RunReport.h"
#include "platform/Env.h"

#include <string>
#include <vector>

inline constexpr const char* RunLogFolderName = "pelloquin/";
inline constexpr const char* RunLogFileName = "run.log";

class CRunLog {
public:
    // strFolder ends with the separator; it and its parents are made on the
    // first append.
    CRunLog(std::string strFolder, CEnv* pEnv);
    virtual ~CRunLog() = default;

    // $XDG_STATE_HOME/pelloquin/, or ~/.local/state/pelloquin/ when it is not
    // set; "" when neither it nor $HOME is known.
    static std::string DefaultFolder();

    // The time now as "2026-12-16T13:05:00Z".
    static std::string UtcNowText();

    std::string GetPath() const { return m_strFolder + RunLogFileName; }

    // Appends one entry for a run of strCommand on strWorkDir that ended with
    // strResult. True when the whole entry reached the file; false (the log
    // as it was, apart from a partial last entry a full disk may leave) when
    // it could not be written. Any thread; concurrent appends from other
    // processes wait for each other briefly.
    bool Append(const std::string& strCommand, const std::string& strWorkDir, const RunReport& report,
                const std::string& strResult);
    // The same for a run over files of another kind (a migration's old
    // files): each item a line "  <path>: <what became of it>".
    struct Item {
        std::string strPath;
        std::string strOutcome;
    };
    bool Append(const std::string& strCommand, const std::string& strWorkDir, const std::string& strResult,
                const std::vector<Item>& arrItems);

    // The last nLines lines of the log, oldest first; false when there is no
    // log to read.
    bool ReadTail(size_t nLines, std::vector<std::string>* pArrLines);

private:
    bool MakeFolder();

    std::string m_strFolder;
    CEnv* m_pEnv;
};
