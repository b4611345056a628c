// The note kept beside a temporary mailbox while that pair may be the only
// complete copy of a mailbox: from just before compact or repair starts
// replacing the mailbox's files until the rebuilt pair stands in their place.
// A run that finds the note, in this process or after a crash, must settle
// that mailbox before the temporary pair may be touched.
//
// The note is a small text file, the temporary base + ".restore". Its first
// line is the mailbox's base path (behind a "%", with "%", CR and LF as
// "%HH", when the path holds a line break). Each further line describes one file:
// "<ext> <size> <device>:<inode>" for a file the mailbox had when the note
// was written (so a later run can tell whether it was replaced), and
// "temp<ext> <size>" for each file of the temporary pair (so it can tell
// whether that copy is whole). Notes of older versions carry only
// "<ext> <size>" lines for the mailbox's files; they are still understood.
// Any thread; the installation's run lock (CInstallationLock) keeps two
// programs from writing or settling the same note at once.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <map>
#include <string>

struct RestoreNote {
    std::string strMailbox;
    // The mailbox's files when the note was written, by extension.
    std::map<std::string, FileStatus> mapOldFiles;
    bool bOldFilesHaveIdentity = false;
    // The temporary pair's files, by extension.
    std::map<std::string, uint64_t> mapTempSizes;
};

class CRestoreMarker {
public:
    CRestoreMarker(const std::string& strTempBase, CEnv* pEnv);
    virtual ~CRestoreMarker() = default;

    const std::string& GetPath() const { return m_strPath; }

    bool Exists();

    // Records strMailbox with its files and the temporary pair's sizes as
    // they are now, and flushes the note and its folder to disk. False when
    // it could not be written completely; no note is left behind then.
    bool Write(const std::string& strMailbox);

    // False when there is no note or it cannot be read or understood.
    bool Read(RestoreNote* pNote);

    // Deletes the note and flushes its folder. False when it is still there.
    bool Remove();

private:
    std::string m_strTempBase;
    std::string m_strPath;
    CEnv* m_pEnv;
};
