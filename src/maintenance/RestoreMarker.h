// The note kept beside the temporary mailbox while it holds the only complete
// copy of a mailbox: from the moment compact or repair starts removing the
// mailbox's old files until its rebuilt pair stands in their place. A run that
// finds the note, in this process or after a crash, must put that mailbox
// back before it may touch the temporary mailbox.
//
// The note is a small text file named after the temporary mailbox with
// ".restore" appended. Its first line is the mailbox's base path; each further
// line names one file the mailbox had before its files were removed, as its
// extension and its size in bytes ("Inbox" with ".qbx 1200" and ".qoc 540").
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <map>
#include <string>

class CRestoreMarker {
public:
    CRestoreMarker(std::string strTempBase, CEnv* pEnv = CEnv::Default());
    virtual ~CRestoreMarker() = default;

    const std::string& GetPath() const { return m_strPath; }

    bool Exists();

    // Records strTarget and the sizes of its files as they are now, and
    // flushes the note and its folder to disk. False when it could not be
    // written completely; no note is left behind then.
    bool Write(const std::string& strTarget);

    // The mailbox named by the note and the sizes of the files it had. False
    // when there is no note or it cannot be read or understood.
    bool Read(std::string* pstrTarget, std::map<std::string, uint64_t>* pmapFileSizes);

    // True when strTarget's files are exactly those recorded, with the same
    // sizes: its old files were never removed (or a whole copy stands there
    // already), so there is nothing to restore.
    bool TargetIsWhole(const std::string& strTarget, const std::map<std::string, uint64_t>& mapFileSizes);

    // Deletes the note and flushes its folder. False when it is still there.
    bool Remove();

private:
    std::map<std::string, uint64_t> CurrentFileSizes(const std::string& strBase);

    std::string m_strPath;
    CEnv* m_pEnv;
};
