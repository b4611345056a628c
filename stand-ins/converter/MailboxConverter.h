// The converter stand-in's work: turns an old Zarvell version's mailbox data
// file into a mailbox of the current installation. The old file is the data
// file alone (its index is not used): the 25-character signature, then one
// block per message, each beginning with a line break and the record marker.
// It is read in chunks of a bounded size whatever its length, cut at every
// record marker, and each block is taken apart into its header, body, notes
// and attachment sections, which are appended through CMailbox as one
// message of a new mailbox below the working directory. Text between the
// signature and the first marker that is not blank is a message whose
// marker is missing, and is converted like any block.
//
// Memory: one chunk, plus the piece being converted held once (its largest
// section is cut out of the piece in place and handed on), plus what the
// store needs to append it. A file whose largest piece cannot get
// ConversionMemoryFactor times its size is refused before anything is made.
//
// The old file is only read. The new mailbox is made under a name that no
// mailbox of its folder has yet, and only once there is a message to put
// into it; a conversion that does not end Converted removes what it had
// written. One object converts one file at a time, on the calling thread.
#pragma once

#include "migration/ConversionResult.h"
#include "platform/Env.h"
#include "platform/Services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CMailbox;

// Where converted mailboxes go, below the working directory.
inline constexpr const char* MigratedFolder = "UserFolders/Migrated/";
// The name of a converted mailbox whose old file name has no stem.
inline constexpr const char* MigratedFallbackName = "Migrated";
// The state value of converted messages, as for messages rebuilt from a
// data file alone: the old index, which held the real one, is not read.
inline constexpr uint32_t MigratedMessageState = 3;
inline constexpr size_t ConverterChunkSize = 65536;
// Peak memory of a conversion in multiples of the largest piece between two
// markers: the piece itself, and the store's copy of its sections and its
// block gathered for writing.
inline constexpr uint64_t ConversionMemoryFactor = 3;

class CMailboxConverter {
public:
    // Called with (current, total) before each block; a result of 1 stops
    // the conversion.
    using ProgressFunction = std::function<int(int nCurrent, int nTotal)>;
    // True when nBytes could be allocated now.
    using MemoryProbe = std::function<bool(uint64_t nBytes)>;

    // What the services bundle points to must outlive the converter.
    explicit CMailboxConverter(const Services& services, size_t nChunkSize = ConverterChunkSize,
                               MemoryProbe pfnMemoryProbe = CanAllocate);
    virtual ~CMailboxConverter();

    CMailboxConverter(const CMailboxConverter&) = delete;
    CMailboxConverter& operator=(const CMailboxConverter&) = delete;

    // Converts the old data file strOldPath into a new mailbox in
    // strWorkDir + MigratedFolder. pfnProgress may be empty. On Converted,
    // *pstrNewBase (when given) receives the new mailbox's base path; on any
    // other result no file of a new mailbox is left. Never throws: running
    // out of memory anywhere is OutOfMemory.
    ConversionResult Convert(const std::string& strWorkDir, const std::string& strOldPath,
                             const ProgressFunction& pfnProgress, std::string* pstrNewBase = nullptr);

    // Asks the allocator for nBytes at once and gives them back.
    static bool CanAllocate(uint64_t nBytes);

private:
    ConversionResult ConvertFile(const std::string& strWorkDir, const std::string& strOldPath,
                                 const ProgressFunction& pfnProgress);
    std::string MakeTargetBase(const std::string& strWorkDir, const std::string& strOldPath);
    // Appends the message of one non-blank piece, making the new mailbox for
    // the first one.
    ConversionResult AddPiece(std::string&& strPiece, const std::string& strWorkDir, const std::string& strOldPath);
    // Flushes the new mailbox and reads it back: Converted only when it holds
    // every message appended.
    ConversionResult FinishNewMailbox();
    void DiscardNewMailbox();

    Services m_services;
    CEnv* m_pEnv;
    size_t m_nChunkSize;
    MemoryProbe m_pfnMemoryProbe;
    // The new mailbox of the conversion in progress; the paths of its two
    // files are kept ready so that removing them needs no memory.
    std::unique_ptr<CMailbox> m_pNewMailbox;
    std::string m_strNewBase;
    std::string m_strNewIndexPath;
    std::string m_strNewDataPath;
    int m_nAdded = 0;
};
