/*
 * Words the reasons a run reports for a mailbox it leaves undone. The functions return fragments
 * in which "it" and "its" stand for the mailbox, so they read on from its name. Failed opens and
 * writes are sorted by cause first, with the status's own text added where it tells more, and
 * sizes go through one rounding helper.
 */
#include "maintenance/MailboxReasons.h"

#include "platform/Env.h"
#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <utility>

namespace {

constexpr uint64_t MiB = 1 << 20;
// Below this many free bytes a failed write is taken for a full disk.
constexpr uint64_t NearlyFull = 16 << 20;

// Rounds up to whole MiB: 1 byte reads as 1 MiB, 1,048,577 bytes as 2 MiB, and zero stays 0 MiB.
std::string InMiB(uint64_t nBytes)
{
    return std::to_string((nBytes + MiB - 1) / MiB) + " MiB";
}

} // namespace

namespace MailboxReasons {

std::string LinkedFile(CEnv* pEnv, const std::string& strBase)
{
    const bool bDataLink = pEnv->IsSymbolicLink(FileNames::DataFileOf(strBase));
    // The index file is looked at only when the data file is no link, since a linked data file is
    // the one named anyway.
    return LinkedFile(strBase, bDataLink, !bDataLink && pEnv->IsSymbolicLink(FileNames::IndexFileOf(strBase)));
}

std::string LinkedFile(const std::string& strBase, bool bDataLink, bool bIndexLink)
{
    if (bDataLink)
        return "its data file " + FileNames::DataFileOf(strBase) + " is a symbolic link";
    if (bIndexLink)
        return "its index file " + FileNames::IndexFileOf(strBase) + " is a symbolic link";
    return std::string();
}

std::string InUse()
{
    return "it is in use by another program";
}

std::string OpenFailure(const CStatus& status)
{
    if (status == FileErrorCause::SharingViolation || status == FileErrorCause::LockViolation)
        return InUse();
    return "it cannot be read: " + status.Text();
}

std::string WriteFailure(CEnv* pEnv, const std::string& strPath, const CStatus& status)
{
    uint64_t nFree = 0;
    // Free space is asked for only when status does not already say DiskFull; if it cannot be
    // found out, the failure counts as an ordinary write failure. A status that is still Ok has no
    // cause to tell, so the text is made from the cause chosen here.
    if (status == FileErrorCause::DiskFull ||
        (pEnv->GetFreeSpace(FileNames::FolderOf(strPath), &nFree) && nFree < NearlyFull))
        return "the disk is full: " +
               (status.IsOk() ? FileErrorText(FileErrorCause::DiskFull, strPath) : status.Text());
    return "the temporary mailbox could not be written: " +
           (status.IsOk() ? FileErrorText(FileErrorCause::Generic, strPath) : status.Text());
}

std::string PassesSizeLimit(uint64_t nForeseen, bool bRepair)
{
    return std::string(bRepair ? "its rebuilt data file could reach " : "its new data file would take ") +
           InMiB(nForeseen) + ", more than the " + InMiB(MailboxFormat::MaxDataFileSize) + " a mailbox can hold" +
           (bRepair ? "; repair keeps each old block whole in its new message" : "");
}

std::string AppendPassesSizeLimit()
{
    return "it would end beyond the " + InMiB(MailboxFormat::MaxDataFileSize) + " a mailbox can hold";
}

std::string DiskTooFull(const std::string& strFolder, uint64_t nNeeded, uint64_t nFree)
{
    return "the disk is too full: it needs " + InMiB(nNeeded) + " free in " + strFolder + ", " + InMiB(nFree) +
           " are free";
}

} // namespace MailboxReasons
