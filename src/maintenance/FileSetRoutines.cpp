#include "maintenance/FileSetRoutines.h"

#include "maintenance/MailboxLock.h"
#include "maintenance/RunObserver.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <string_view>

namespace {

// Characters that cannot stand in a file name on the host's platform; copies
// must stay readable there.
constexpr std::string_view ForbiddenNameChars = "<>?/*|\":";
constexpr size_t MaxStemLength = 50;
constexpr std::string_view WhiteSpace = " \t\r\n\v\f";

std::string RemoveForbiddenChars(std::string_view strText)
{
    std::string strClean;
    strClean.reserve(strText.size());
    for (char c : strText) {
        if (ForbiddenNameChars.find(c) == std::string_view::npos)
            strClean += c;
    }
    return strClean;
}

// The first MaxStemLength bytes of the stem, backing off so that a UTF-8
// character is never cut in two.
std::string CutStem(const std::string& strStem)
{
    if (strStem.size() <= MaxStemLength)
        return strStem;
    size_t nLength = MaxStemLength;
    while (nLength > 0 && (static_cast<unsigned char>(strStem[nLength]) & 0xC0) == 0x80)
        --nLength;
    return strStem.substr(0, nLength);
}

struct SplitPath {
    std::string strFolder; // up to and including the last separator
    std::string strStem;
    std::string strExtension; // from the name's last dot, or ""
};

SplitPath Split(const std::string& strPath, bool bWithExtension)
{
    SplitPath parts;
    parts.strFolder = strPath.find('/') == std::string::npos ? std::string() : FileNames::FolderOf(strPath);
    std::string strName = FileNames::NameOf(strPath);
    size_t nDot = bWithExtension ? strName.rfind('.') : std::string::npos;
    if (nDot == std::string::npos) {
        parts.strStem = strName;
    } else {
        parts.strStem = strName.substr(0, nDot);
        parts.strExtension = strName.substr(nDot);
    }
    return parts;
}

// Cuts the stem and removes the forbidden characters from stem and extension;
// the folder is left alone, its separators are no file-name characters.
SplitPath CleanName(const std::string& strPath, bool bWithExtension)
{
    SplitPath parts = Split(strPath, bWithExtension);
    parts.strStem = RemoveForbiddenChars(CutStem(parts.strStem));
    parts.strExtension = RemoveForbiddenChars(parts.strExtension);
    return parts;
}

} // namespace

uint64_t MailboxPairSize(const std::string& strBase, CEnv* pEnv)
{
    uint64_t nTotal = 0;
    for (const std::string& strFile : {FileNames::DataFileOf(strBase), FileNames::IndexFileOf(strBase)}) {
        uint64_t nSize = 0;
        if (pEnv->GetFileSize(strFile, &nSize))
            nTotal += nSize;
    }
    return nTotal;
}

void RemoveMailboxFiles(const std::string& strBase, CEnv* pEnv)
{
    if (strBase.empty())
        return;
    // On Linux an open file can still be deleted: a pair another opener holds
    // (a mailbox being written) is refused before anything goes.
    CMailboxLock lock(pEnv);
    const CStatus held = lock.Acquire(strBase, false);
    if (held == FileErrorCause::SharingViolation || held == FileErrorCause::LockViolation)
        throw CFileException(held);
    for (std::string_view extension : MailboxFormat::FileSetExtensions) {
        std::string strPath = strBase + std::string(extension);
        // Deleted without asking first whether it exists: an existence check
        // that fails would leave a file that must go.
        const CStatus status = pEnv->DeleteFile(strPath);
        // Gone in the meantime is as good as deleted.
        if (!status.IsOk() && status != FileErrorCause::NotFound)
            throw CFileException(status);
    }
}

CStatus CopyMailboxFiles(const std::string& strSource, const std::string& strTarget, CEnv* pEnv)
{
    if (strSource.empty() || strTarget.empty())
        return CStatus::Failure(FileErrorCause::BadPath, strSource.empty() ? strSource : strTarget);
    CStatus first;
    for (std::string_view extension : MailboxFormat::FileSetExtensions) {
        std::string strFrom = strSource + std::string(extension);
        if (!pEnv->PathExists(strFrom))
            continue;
        // Each copy reaches the disk, name included, before CopyFile returns.
        const CStatus status = pEnv->CopyFile(strFrom, strTarget + std::string(extension));
        if (first.IsOk())
            first = status;
    }
    return first;
}

std::string MakeUniqueFileName(const std::string& strPath, CEnv* pEnv)
{
    SplitPath parts = CleanName(strPath, true);
    std::string strCandidate = parts.strFolder + parts.strStem + parts.strExtension;
    for (unsigned n = 1; pEnv->PathExists(strCandidate); ++n)
        strCandidate = parts.strFolder + parts.strStem + std::to_string(n) + parts.strExtension;
    return strCandidate;
}

std::string MakeUniqueBasePath(const std::string& strBase, std::initializer_list<std::string_view> arrExtensions,
                               CEnv* pEnv)
{
    SplitPath parts = CleanName(strBase, false);
    auto isFree = [&](const std::string& strCandidate) {
        for (std::string_view extension : arrExtensions) {
            if (pEnv->PathExists(strCandidate + std::string(extension)))
                return false;
        }
        return true;
    };
    std::string strCandidate = parts.strFolder + parts.strStem;
    for (unsigned n = 1; !isFree(strCandidate); ++n)
        strCandidate = parts.strFolder + parts.strStem + std::to_string(n);
    return strCandidate;
}

bool AskForBackupFolder(CRunObserver& observer, const std::string& strWorkingDir, std::string* pstrFolder)
{
    if (!observer.AskYesNo(Question::TakeBackup, BackupQuestion))
        return false;
    std::string strChosen;
    if (!observer.ChooseFolder(BackupFolderTitle, strWorkingDir, &strChosen))
        return false;
    size_t nFirst = strChosen.find_first_not_of(WhiteSpace);
    size_t nLast = strChosen.find_last_not_of(WhiteSpace);
    std::string strFolder = nFirst == std::string::npos ? std::string() : strChosen.substr(nFirst, nLast - nFirst + 1);
    if (strFolder.empty())
        strFolder = strWorkingDir;
    // Without a working directory an empty choice names no folder at all;
    // copying "into" it would scatter copies into the current folder.
    if (strFolder.empty())
        return false;
    if (strFolder.back() != '/')
        strFolder += '/';
    *pstrFolder = strFolder;
    return true;
}
