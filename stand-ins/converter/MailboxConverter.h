// The converter stand-in's work: turns an old Zarvell version's mailbox data
// file into a mailbox of the current installation. The old file is the data
// file alone (its index is not used): the 25-character signature, then one
// block per message, each beginning with a line break and the record marker.
// It is read in chunks of a bounded size whatever its length, cut at every
// record marker, and each block is taken apart into its header, body, notes
// and attachment sections, which are appended through CMailbox as one
// message of a new mailbox below the working directory.
//
// The old file is only read. The new mailbox is made under a name that no
// mailbox of its folder has yet, and only once there is a message to put
// into it; a conversion that is stopped or fails removes what it had written.
#pragma once

#include "platform/Env.h"

#include <functional>
#include <string>

// Where converted mailboxes go, below the working directory.
inline constexpr const char* MigratedFolder = "UserFolders/Migrated/";
// The name of a converted mailbox whose old file name has no stem.
inline constexpr const char* MigratedFallbackName = "Migrated";
// The state value of converted messages, as for messages rebuilt from a
// data file alone: the old index, which held the real one, is not read.
inline constexpr uint32_t MigratedMessageState = 3;
inline constexpr size_t ConverterChunkSize = 65536;

enum class ConversionResult {
    // Every message block was converted into the new mailbox.
    Converted = 0,
    // The progress report asked to stop; no new mailbox is left behind.
    Stopped = 1,
    // The file is no old mailbox data file (it does not begin with the
    // signature) or holds no message: nothing was made.
    NothingToConvert = 2,
    // The file could not be read, or the new mailbox could not be made or
    // written; no new mailbox is left behind.
    Failed = -1,
};

class CMailboxConverter {
public:
    // Called with (current, total) before each message; a result of 1 stops
    // the conversion.
    using ProgressFunction = std::function<int(int nCurrent, int nTotal)>;

    explicit CMailboxConverter(CEnv* pEnv = CEnv::Default(), size_t nChunkSize = ConverterChunkSize);

    // Converts the old data file strOldPath into a new mailbox in
    // strWorkDir + MigratedFolder. pfnProgress may be empty. On Converted,
    // *pstrNewBase (when given) receives the new mailbox's base path.
    ConversionResult Convert(const std::string& strWorkDir, const std::string& strOldPath,
                             const ProgressFunction& pfnProgress, std::string* pstrNewBase = nullptr);

private:
    std::string MakeTargetBase(const std::string& strWorkDir, const std::string& strOldPath);

    CEnv* m_pEnv;
    size_t m_nChunkSize;
};
