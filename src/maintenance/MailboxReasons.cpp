#include "maintenance/MailboxReasons.h"

#include "platform/Env.h"
#include "platform/FileErrorCause.h"
#include "store/FileNames.h"

namespace {

constexpr uint64_t MiB = 1 << 20;
// Below this many free bytes a failed write is taken for a full disk.
constexpr uint64_t NearlyFull = 16 << 20;

std::string InMiB(uint64_t nBytes)
{
    return std::to_string((nBytes + MiB - 1) / MiB) + " MiB";
}

} // namespace

namespace MailboxReasons {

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

std::string WriteFailure(CEnv* pEnv, const std::string& strPath)
{
    uint64_t nFree = 0;
    if (pEnv->GetFreeSpace(FileNames::FolderOf(strPath), &nFree) && nFree < NearlyFull)
        return "the disk is full: " + FileErrorText(FileErrorCause::DiskFull, strPath);
    return "the temporary mailbox could not be written: " + FileErrorText(FileErrorCause::Generic, strPath);
}

std::string DiskTooFull(const std::string& strFolder, uint64_t nNeeded, uint64_t nFree)
{
    return "the disk is too full: it needs " + InMiB(nNeeded) + " free in " + strFolder + ", " + InMiB(nFree) +
           " are free";
}

} // namespace MailboxReasons
