/*
 * Replaces a mailbox's data and index files with a finished temporary pair so that a replacement
 * cut off halfway can be recognised and completed later. PutInPlace stages copies, writes a
 * restore note for the temporary pair, then renames data before index and removes the note once
 * both renames are flushed. FinishPendingRestores looks for notes that stayed, and FinishRestore
 * compares the files on disk with what the note recorded to choose between dropping the note,
 * restoring, and changing nothing. After success the temporary pair stays as a second copy, which
 * ListLeftCopies finds and DropTempPair removes. Progress is kept on the disk, not in the object.
 */
#include "maintenance/MailboxHandOver.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/RestoreMarker.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace fmt = MailboxFormat;

namespace {

// Permission bits for a file that had none to copy: readable by its owner only.
constexpr uint32_t PrivateMode = 0600;

// Which pair a file of the mailbox belongs to now. Only a new device and
// inode mean that the old file was replaced: an append (Zarvell's, or any
// writer's) changes a file's size, never its identity. A file with the old
// identity and exactly the copy's size is taken for a copy, as a new file may
// get the number of an inode freed meanwhile.
enum class FileFate { Old, Copy, Missing };

struct FileNow {
    // Missing is meant for a file the note lists as old but that is gone now; a file absent both
    // then and now counts as Old.
    FileFate fate = FileFate::Missing;
    // Written to since the hand-over left it: an old file whose size changed,
    // or a copy that is no longer the temporary pair's size.
    bool bWritten = false;
};

// Judges one file from its identity first and its size second. Take an old file of 1000 bytes and
// a copy of 600: with the old identity, 1000 bytes is Old, 600 is Copy, and 1200 is Old and
// written to; with a new identity, 600 is Copy and 640 is Copy and written to. now is looked at
// for the verdict only when bExistsNow is true.
FileNow FileNowOf(const RestoreNote& note, std::string_view strExtension, bool bExistsNow, const FileStatus& now)
{
    const std::string strKey(strExtension);
    auto itOld = note.mapOldFiles.find(strKey);
    auto itTemp = note.mapTempSizes.find(strKey);
    // A note that does not give the copy's size cannot tell a copy written to.
    const bool bCopySize = itTemp == note.mapTempSizes.end() || itTemp->second == now.nSize;
    // Without an entry in the note the mailbox had no such file before the hand-over, so its
    // absence means that nothing has been put there yet.
    if (!bExistsNow)
        return {itOld == note.mapOldFiles.end() ? FileFate::Old : FileFate::Missing, false};
    // A file that the note does not list, yet exists now, can only be judged as put there since,
    // so it is treated like one with a new identity.
    if (itOld == note.mapOldFiles.end() || !now.IsSameFile(itOld->second))
        return {FileFate::Copy, !bCopySize};
    if (now.nSize == itOld->second.nSize)
        return {FileFate::Old, false};
    // Same identity but another size: the copy's exact size points to a reused inode, anything
    // else to an append to the old file.
    return bCopySize ? FileNow{FileFate::Copy, false} : FileNow{FileFate::Old, true};
}

// "Repair_Mailbox" and "Repair_Mailbox<digits>" are the temporary bases.
bool IsTempBaseName(const std::string& strStem)
{
    const std::string_view strPrefix = FileNames::TempMailboxName;
    if (strStem.compare(0, strPrefix.size(), strPrefix) != 0)
        return false;
    // all_of is true for an empty range, so the bare prefix passes as well. "Repair_Mailbox12"
    // passes, "Repair_Mailbox2b" does not.
    return std::all_of(strStem.begin() + static_cast<std::ptrdiff_t>(strPrefix.size()), strStem.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// pEnv is kept as a plain pointer and not owned, so it must outlive this object. With an empty
// working directory TempBasesWith finds nothing and IsInsideInstallation refuses every mailbox.
CMailboxHandOver::CMailboxHandOver(std::string strWorkingDir, CEnv* pEnv)
    : m_strWorkingDir(std::move(strWorkingDir)), m_pEnv(pEnv)
{
}

// Both arguments are bases without an extension. The text puts deleting the note last on purpose:
// while the note exists, the next run still knows that the mailbox may be half replaced.
std::string CMailboxHandOver::ByHandText(const std::string& strMailbox, const std::string& strTempBase)
{
    return "MailBox " + strMailbox + " is waiting to be restored. Its complete copy is " +
           FileNames::DataFileOf(strTempBase) + " with " + FileNames::IndexFileOf(strTempBase) +
           ". The next Compact or Repair puts it back; to do it by hand, close Zarvell, copy these two files over " +
           FileNames::DataFileOf(strMailbox) + " and " + FileNames::IndexFileOf(strMailbox) + ", then delete " +
           FileNames::RestoreNoteOf(strTempBase) + ".";
}

// Prepares both new files completely before either old one is touched, so that a full disk or a
// refused owner change shows up while the mailbox is still whole. On success the caller owns the
// two staged files and must rename or delete them; on failure it has nothing to clean up, and
// *pstrProblem says why.
bool CMailboxHandOver::StagePair(const std::string& strTemp, const std::string& strMailbox, std::string* pstrStagedData,
                                 std::string* pstrStagedIndex, std::string* pstrProblem)
{
    // The copies are staged in the mailbox's own folder, so the later rename stays within one file
    // system and can swap a file in one step instead of copying it.
    const std::string strFolder = FileNames::FolderOf(strMailbox);
    FileStatus data;
    FileStatus index;
    const bool bData = m_pEnv->GetFileStatus(FileNames::DataFileOf(strMailbox), &data);
    const bool bIndex = m_pEnv->GetFileStatus(FileNames::IndexFileOf(strMailbox), &index);
    // The mailbox keeps who may read it: the new files take the old ones'
    // bits, owner and group (a new file is the writer's, root's when run by
    // root, and its owner could no longer open it).
    const FileStatus* pDataLike = bData ? &data : bIndex ? &index : nullptr;
    // Each file takes after its own predecessor and borrows from the other one when it has none;
    // with neither, both pointers are null, the mode is PrivateMode and the owner is left as it
    // is.
    const FileStatus* pIndexLike = bIndex ? &index : pDataLike;
    const uint32_t nDataMode = pDataLike ? pDataLike->nMode : PrivateMode;
    const uint32_t nIndexMode = pIndexLike ? pIndexLike->nMode : PrivateMode;

    // One file of the pair staged with its bits and, when the copy is not
    // the old file's owner's already, given that owner; nothing left when
    // this fails.
    const auto stage = [&](std::string_view strExtension, uint32_t nMode, const FileStatus* pLike,
                           std::string* pstrStaged) {
        const std::string strFile = FileNames::FileOf(strMailbox, strExtension);
        CStatus cause = m_pEnv->StageCopy(FileNames::FileOf(strTemp, strExtension), strFolder, nMode, pstrStaged);
        if (cause != FileErrorCause::None) {
            *pstrProblem = cause.TextFor(strFile);
            return false;
        }
        FileStatus staged;
        // The owner is changed only when it differs, since an ordinary user may not give files
        // away but can still hand over his own mailbox. If the staged file's status cannot be
        // read, the change is tried anyway.
        if (!pLike || (m_pEnv->GetFileStatus(*pstrStaged, &staged) && staged.nOwner == pLike->nOwner &&
                       staged.nGroup == pLike->nGroup))
            return true;
        cause = m_pEnv->SetFileOwner(*pstrStaged, pLike->nOwner, pLike->nGroup);
        if (cause == FileErrorCause::None)
            return true;
        // A file with the wrong owner must not reach the mailbox's place, so it is dropped here
        // and the old file stays.
        m_pEnv->DeleteFile(*pstrStaged);
        *pstrProblem = "its new files cannot be given the owner of its old ones (user " +
                       std::to_string(pLike->nOwner) + ", group " + std::to_string(pLike->nGroup) +
                       "): " + cause.TextFor(strFile);
        return false;
    };
    if (!stage(fmt::DataExtension, nDataMode, pDataLike, pstrStagedData))
        return false;
    // The data copy is already staged at this point and has to go too, or the caller would be left
    // with half a pair.
    if (!stage(fmt::IndexExtension, nIndexMode, pIndexLike, pstrStagedIndex)) {
        m_pEnv->DeleteFile(*pstrStagedData);
        return false;
    }
    return true;
}

// NotStarted means that neither mailbox file was replaced. Pending means that replacing had begun
// and the restore note stays for FinishRestore. Done means that both files are in place, but
// *pstrProblem may still hold text about a companion or the left-copy note, so a caller should
// look at it even then. The temporary pair is kept in all three cases.
HandOverResult CMailboxHandOver::PutInPlace(const std::string& strMailbox, const std::string& strTemp,
                                            std::string* pstrProblem)
{
    pstrProblem->clear();
    // The temporary pair was flushed by its writer; its names must be on the
    // disk too before it may become the only complete copy.
    if (!m_pEnv->SyncPath(FileNames::FolderOf(strTemp))) {
        *pstrProblem = "The folder " + FileNames::FolderOf(strTemp) + " could not be flushed to the disk.";
        return HandOverResult::NotStarted;
    }
    std::string strStagedData;
    std::string strStagedIndex;
    if (!StagePair(strTemp, strMailbox, &strStagedData, &strStagedIndex, pstrProblem))
        return HandOverResult::NotStarted;

    // The note has to exist before the first rename, because FinishRestore tells old files from
    // copies by what it recorded about the old ones. Written later, it could describe a mailbox
    // already half replaced.
    CRestoreMarker marker(strTemp, m_pEnv);
    if (!marker.Write(strMailbox)) {
        m_pEnv->DeleteFile(strStagedData);
        m_pEnv->DeleteFile(strStagedIndex);
        *pstrProblem = "The restore note " + marker.GetPath() + " could not be written.";
        return HandOverResult::NotStarted;
    }
    // Data goes first and index last; FinishRestore relies on this order. Stopping between the two
    // leaves data as Copy and index as Old, and that mismatch is what it recognises as half
    // replaced.
    CStatus cause = m_pEnv->RenameFile(strStagedData, FileNames::DataFileOf(strMailbox));
    if (cause != FileErrorCause::None) {
        m_pEnv->DeleteFile(strStagedData);
        m_pEnv->DeleteFile(strStagedIndex);
        *pstrProblem = cause.TextFor(FileNames::DataFileOf(strMailbox));
        // Nothing was replaced; a note that stays is dropped by the next run.
        marker.Remove();
        return HandOverResult::NotStarted;
    }
    cause = m_pEnv->RenameFile(strStagedIndex, FileNames::IndexFileOf(strMailbox));
    if (cause != FileErrorCause::None) {
        // Only the index copy is left to delete, as the data copy now bears the mailbox's name.
        // The note is kept deliberately, since new data beside an old index needs the restore.
        m_pEnv->DeleteFile(strStagedIndex);
        *pstrProblem = cause.TextFor(FileNames::IndexFileOf(strMailbox)) + " " + ByHandText(strMailbox, strTemp);
        return HandOverResult::Pending;
    }
    // The renames must be on the disk before the note is removed. Otherwise a power cut could keep
    // the removal and lose a rename, leaving a mixed pair with no note to tell of it.
    if (!m_pEnv->SyncPath(FileNames::FolderOf(strMailbox))) {
        *pstrProblem = "The folder " + FileNames::FolderOf(strMailbox) + " could not be flushed to the disk. " +
                       ByHandText(strMailbox, strTemp);
        return HandOverResult::Pending;
    }
    // A note left behind here is harmless: both files were replaced, so the
    // next run only drops it.
    marker.Remove();
    // From here on a failure only fills *pstrProblem: the new pair is in place and the note has
    // been dealt with, so the result stays Done. A companion that does not exist is no failure.
    for (std::string_view strExtension : {fmt::CompanionExtension1, fmt::CompanionExtension2}) {
        const std::string strCompanion = FileNames::FileOf(strMailbox, strExtension);
        cause = m_pEnv->DeleteFile(strCompanion);
        if (cause != FileErrorCause::None && cause != FileErrorCause::NotFound)
            *pstrProblem = "The companion file could not be removed: " + cause.TextFor(strCompanion);
    }
    cause = WriteLeftCopyNote(strTemp, strMailbox);
    if (!cause.IsOk())
        *pstrProblem = "The note naming the mailbox its second copy in " + FileNames::FolderOf(strTemp) +
                       " belongs to could not be written: " + cause.Text();
    return HandOverResult::Done;
}

// Compares canonical paths, so links and ".." cannot make a folder elsewhere look as if it were
// below the working directory. A folder that cannot be resolved counts as outside.
bool CMailboxHandOver::IsInsideInstallation(const std::string& strMailbox)
{
    std::string strRoot;
    std::string strFolder;
    if (m_strWorkingDir.empty() || !m_pEnv->GetCanonicalPath(m_strWorkingDir, &strRoot) ||
        !m_pEnv->GetCanonicalPath(FileNames::FolderOf(strMailbox), &strFolder))
        return false;
    // Both sides end with a separator before the prefix is compared; without it "/data/mail2"
    // would pass as lying below "/data/mail". The working directory itself still passes, as
    // "/data/mail/" begins with "/data/mail/".
    if (strRoot.back() != '/')
        strRoot += '/';
    strFolder += '/';
    return strFolder.compare(0, strRoot.size(), strRoot) == 0;
}

// Goes through its checks from the cheapest refusal to the actual replacement, and returns at the
// first that settles the matter. An empty strProblem with bRestored false means that no restore
// was needed and the note was dropped. Apart from such settled cases, the note outlives an
// unsuccessful attempt unless its own removal was reached, so the next run can try again.
RestoreReport CMailboxHandOver::FinishRestore(const std::string& strTempBase)
{
    RestoreReport report;
    report.strTempBase = strTempBase;
    CRestoreMarker marker(strTempBase, m_pEnv);
    RestoreNote note;
    if (!marker.Read(&note)) {
        report.strProblem = "The restore note " + marker.GetPath() +
                            " cannot be read. Nothing was changed; remove the note once the mailbox it names is safe.";
        return report;
    }
    const std::string& strMailbox = note.strMailbox;
    report.strMailbox = strMailbox;
    // The mailbox path is text read from a file, and the steps below delete and replace files
    // there, so it has to be checked before RemoveLeftovers as well as before the restore.
    if (!IsInsideInstallation(strMailbox)) {
        report.strProblem = "The restore note " + marker.GetPath() + " names " + strMailbox +
                            ", which is not a mailbox below " + m_strWorkingDir +
                            ". Nothing was changed; remove the note once that mailbox is safe.";
        return report;
    }
    RemoveLeftovers(FileNames::FolderOf(strMailbox));

    FileStatus data;
    FileStatus index;
    // A status that cannot be read counts as a file that is not there; if the note lists that
    // file, its fate becomes Missing and the mailbox is not settled.
    const bool bData = m_pEnv->GetFileStatus(FileNames::DataFileOf(strMailbox), &data);
    const bool bIndex = m_pEnv->GetFileStatus(FileNames::IndexFileOf(strMailbox), &index);
    bool bSettled;
    bool bWrittenSince = false;
    if (note.bOldFilesHaveIdentity) {
        const FileNow dataNow = FileNowOf(note, fmt::DataExtension, bData, data);
        const FileNow indexNow = FileNowOf(note, fmt::IndexExtension, bIndex, index);
        // Neither replaced: the old mailbox stands whole. Both replaced: the
        // index goes last, so the hand-over had finished. Mail may have been
        // added since, which a restore would throw away. A mailbox found half
        // replaced waits for its restore, whatever was written to it.
        bSettled = dataNow.fate == indexNow.fate && dataNow.fate != FileFate::Missing;
        // Matters only when the mailbox is not settled. If both files are Old and the data file
        // has grown, the note is simply dropped and the added mail stays.
        bWrittenSince = dataNow.bWritten || indexNow.bWritten;
    } else {
        // A note without identities allows only a comparison of sizes over the whole file set. The
        // same files with the same sizes mean that nothing was replaced. With data 1000 and index
        // 200 in the note, finding data 600 and index 200 leaves the mailbox unsettled and the
        // restore goes on.
        std::map<std::string, FileStatus> mapNow;
        for (std::string_view strExtension : fmt::FileSetExtensions) {
            FileStatus status;
            if (m_pEnv->GetFileStatus(FileNames::FileOf(strMailbox, strExtension), &status))
                mapNow[std::string(strExtension)] = status;
        }
        // A note that lists no old files gives nothing to compare, so it never counts as settled.
        // Both maps are ordered by extension, which lets equal walk them side by side once their
        // counts match.
        bSettled = !note.mapOldFiles.empty() && mapNow.size() == note.mapOldFiles.size() &&
                   std::equal(mapNow.begin(), mapNow.end(), note.mapOldFiles.begin(), [](const auto& a, const auto& b) {
                       return a.first == b.first && a.second.nSize == b.second.nSize;
                   });
    }
    if (bSettled) {
        // The temporary pair is not touched here; without its note it becomes an ordinary left
        // copy for ListLeftCopies.
        if (!marker.Remove())
            report.strProblem = "The restore note " + marker.GetPath() + " cannot be removed.";
        return report;
    }

    if (bWrittenSince) {
        // Mail was added to the half-replaced pair: its data file holds every
        // message, the added ones too, which the copy lacks.
        report.strProblem = "MailBox " + strMailbox + " was written to after its files began to be replaced, so " +
                            "putting back its copy from " + FileNames::DataFileOf(strTempBase) + " and " +
                            FileNames::IndexFileOf(strTempBase) + " would lose the mail added since. Nothing was " +
                            "changed. Its data file " + FileNames::DataFileOf(strMailbox) +
                            " holds every message; to keep them all, close Zarvell, delete " + marker.GetPath() +
                            ", then repair the mailbox.";
        return report;
    }

    // Both temporary files must exist and have the sizes in the note. Where the note gives no
    // size, being there is enough.
    bool bTempWhole = true;
    for (std::string_view strExtension : {fmt::DataExtension, fmt::IndexExtension}) {
        uint64_t nSize = 0;
        auto it = note.mapTempSizes.find(std::string(strExtension));
        if (!m_pEnv->GetFileSize(FileNames::FileOf(strTempBase, strExtension), &nSize) ||
            (it != note.mapTempSizes.end() && it->second != nSize))
            bTempWhole = false;
    }
    if (!bTempWhole) {
        report.strProblem = "MailBox " + strMailbox + " is waiting to be restored from " +
                            FileNames::DataFileOf(strTempBase) + " and " + FileNames::IndexFileOf(strTempBase) +
                            ", but that copy is incomplete. Nothing was changed; remove " + marker.GetPath() +
                            " once the mailbox is safe.";
        return report;
    }

    // Taken once the copy is known to be complete and a replacement is really due. The failures
    // from here on add ByHandText for the same reason: copying the pair by hand would work too.
    CMailboxLock lock(m_pEnv);
    CStatus cause = lock.Acquire(strMailbox, false);
    if (!cause.IsOk()) {
        report.strProblem = cause.Text() + " " + ByHandText(strMailbox, strTempBase);
        return report;
    }
    std::string strStagedData;
    std::string strStagedIndex;
    std::string strProblem;
    if (!StagePair(strTempBase, strMailbox, &strStagedData, &strStagedIndex, &strProblem)) {
        report.strProblem = strProblem + " " + ByHandText(strMailbox, strTempBase);
        return report;
    }
    // Data before index, as in PutInPlace. If this run is cut off between the two, the data file
    // is still judged a Copy and the index not, so the next run finds the mailbox unsettled and
    // starts again.
    for (auto [pstrStaged, strTarget] : {std::pair{&strStagedData, FileNames::DataFileOf(strMailbox)},
                                         std::pair{&strStagedIndex, FileNames::IndexFileOf(strMailbox)}}) {
        cause = m_pEnv->RenameFile(*pstrStaged, strTarget);
        if (cause != FileErrorCause::None) {
            // When the second rename fails, the first staged name is already gone and only the
            // index copy is really deleted; deleting both covers either case.
            m_pEnv->DeleteFile(strStagedData);
            m_pEnv->DeleteFile(strStagedIndex);
            report.strProblem = cause.TextFor(strTarget) + " " + ByHandText(strMailbox, strTempBase);
            return report;
        }
    }
    // The short-circuit matters: the note is removed only after the flush has succeeded, so a
    // failed flush leaves it for the next run.
    if (!m_pEnv->SyncPath(FileNames::FolderOf(strMailbox)) || !marker.Remove()) {
        report.strProblem = "The restored files could not be made durable. " + ByHandText(strMailbox, strTempBase);
        return report;
    }
    for (std::string_view strExtension : {fmt::CompanionExtension1, fmt::CompanionExtension2})
        m_pEnv->DeleteFile(FileNames::FileOf(strMailbox, strExtension));
    report.bRestored = true;
    return report;
}

// Records which mailbox a left temporary pair belongs to, since the pair's own name does not tell.
// The closing newline marks the name as complete, and ListLeftCopies ignores a note without it.
CStatus CMailboxHandOver::WriteLeftCopyNote(const std::string& strTemp, const std::string& strMailbox)
{
    const std::string strNote = FileNames::LeftCopyNoteOf(strTemp);
    CStatus cause;
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(strNote, FileOpenMode::ReadWriteExclusive, &cause);
    if (!pFile)
        return cause;
    const std::string strText = strMailbox + "\n";
    // Emptied first, so that a shorter name written over a longer one does not keep the old tail.
    if (!pFile->SetLength(0) || !pFile->WriteAt(0, strText.data(), strText.size()))
        return CStatus::Failure(FileErrorCause::Generic, strNote);
    return CStatus::Ok();
}

// Lists the temporary pairs that no restore is waiting for, found by their data files. strMailbox
// stays empty when the note naming it is absent or incomplete.
std::vector<LeftCopy> CMailboxHandOver::ListLeftCopies()
{
    std::vector<LeftCopy> arrCopies;
    for (const std::string& strBase : TempBasesWith(fmt::DataExtension)) {
        // A pair with a restore note may be the mailbox's only complete copy, so it must not be
        // offered as a mere left copy; ListPendingRestores shows it instead.
        if (CRestoreMarker(strBase, m_pEnv).Exists())
            continue;
        LeftCopy copy;
        copy.strTempBase = strBase;
        // A size that cannot be read becomes 0, so that one unreadable file does not keep the copy
        // out of the list.
        if (!m_pEnv->GetFileSize(FileNames::DataFileOf(strBase), &copy.nDataSize))
            copy.nDataSize = 0;
        if (!m_pEnv->GetFileSize(FileNames::IndexFileOf(strBase), &copy.nIndexSize))
            copy.nIndexSize = 0;
        std::string strNote;
        if (m_pEnv->ReadWholeFile(FileNames::LeftCopyNoteOf(strBase), &strNote) && !strNote.empty() &&
            strNote.back() == '\n')
            copy.strMailbox = strNote.substr(0, strNote.size() - 1);
        arrCopies.push_back(std::move(copy));
    }
    return arrCopies;
}

// Removes as much as it can and reports nothing: an exception from RemoveMailboxFiles is
// swallowed, and the note is deleted even then. The caller must be sure that no restore still
// needs the pair.
void CMailboxHandOver::DropTempPair(const std::string& strTemp)
{
    try {
        RemoveMailboxFiles(strTemp, m_pEnv);
    } catch (const CFileException&) {
    }
    m_pEnv->DeleteFile(FileNames::LeftCopyNoteOf(strTemp));
}

// Returns full bases, folder included and suffix removed, for the files in the temporary folder
// that end with strSuffix. A folder that cannot be listed gives the same empty result as one
// without matches.
std::vector<std::string> CMailboxHandOver::TempBasesWith(std::string_view strSuffix)
{
    std::vector<std::string> arrBases;
    if (m_strWorkingDir.empty())
        return arrBases;
    std::vector<DirEntry> arrEntries;
    const std::string strFolder = FileNames::TempFolderOf(m_strWorkingDir);
    if (!m_pEnv->ListDirectory(strFolder, &arrEntries))
        return arrBases;
    std::vector<std::string> arrStems;
    for (const DirEntry& entry : arrEntries) {
        // The size test comes first to keep the subtraction after it from wrapping around; it also
        // skips a name that consists of the suffix alone.
        if (entry.bDirectory || entry.strName.size() <= strSuffix.size() ||
            entry.strName.compare(entry.strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
            continue;
        const std::string strStem = entry.strName.substr(0, entry.strName.size() - strSuffix.size());
        if (IsTempBaseName(strStem))
            arrStems.push_back(strStem);
    }
    // "Repair_Mailbox" first, then by number.
    std::sort(arrStems.begin(), arrStems.end(), [](const std::string& a, const std::string& b) {
        // Shorter names first, then by character, gives number order without parsing:
        // "Repair_Mailbox2" comes before "Repair_Mailbox10", which plain string order would
        // reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& strStem : arrStems)
        arrBases.push_back(strFolder + strStem);
    return arrBases;
}

std::vector<RestoreReport> CMailboxHandOver::FinishPendingRestores()
{
    std::vector<RestoreReport> arrReports;
    // The bases are collected before the first restore runs, so notes removed by FinishRestore do
    // not disturb the loop. Each note gets a report, including those that needed no restore.
    for (const std::string& strBase : TempBasesWith(FileNames::RestoreNoteExtension))
        arrReports.push_back(FinishRestore(strBase));
    RemoveLeftovers(FileNames::TempFolderOf(m_strWorkingDir));
    return arrReports;
}

std::vector<PendingRestore> CMailboxHandOver::ListPendingRestores()
{
    std::vector<PendingRestore> arrPending;
    for (const std::string& strBase : TempBasesWith(FileNames::RestoreNoteExtension)) {
        PendingRestore pending;
        pending.strTempBase = strBase;
        RestoreNote note;
        // A note that cannot be read is still listed, with an empty mailbox name, so that the
        // caller learns of it.
        if (CRestoreMarker(strBase, m_pEnv).Read(&note))
            pending.strMailbox = note.strMailbox;
        arrPending.push_back(std::move(pending));
    }
    return arrPending;
}

// Returns the temporary base whose restore note names this mailbox, or an empty string. Changes
// nothing on the disk.
std::string CMailboxHandOver::FindWaitingCopy(const std::string& strMailbox)
{
    // Resolves the folder but keeps the mailbox name as given, so two spellings of one folder,
    // such as one through a link, compare equal.
    const auto placeOf = [this](const std::string& strBase) {
        std::string strFolder;
        if (!m_pEnv->GetCanonicalPath(FileNames::FolderOf(strBase), &strFolder))
            return std::string();
        return strFolder + "/" + FileNames::NameOf(strBase);
    };
    const std::string strPlace = placeOf(strMailbox);
    // An empty place must not go on to the comparison, where it would equal that of any pending
    // mailbox whose folder cannot be resolved either.
    if (strPlace.empty())
        return std::string();
    for (const PendingRestore& pending : ListPendingRestores()) {
        if (!pending.strMailbox.empty() && placeOf(pending.strMailbox) == strPlace)
            return pending.strTempBase;
    }
    return std::string();
}

// Skips bases that have a restore note, as writing there would destroy a copy still waiting to be
// put back. Only the note counts: a base holding just a left copy is returned as free. With notes
// for "Repair_Mailbox" and "Repair_Mailbox1" the result ends in "Repair_Mailbox2".
std::string CMailboxHandOver::GetFreeTempBase()
{
    const std::string strBase = FileNames::TempMailboxOf(m_strWorkingDir);
    std::string strCandidate = strBase;
    for (unsigned n = 1; CRestoreMarker(strCandidate, m_pEnv).Exists(); ++n)
        strCandidate = strBase + std::to_string(n);
    return strCandidate;
}

// strFolder must end with its separator, because entry names are appended to it directly. Deletes
// by name prefix alone, so it must not run while staged files in that folder are still to be
// renamed; FinishRestore calls it before staging its own.
void CMailboxHandOver::RemoveLeftovers(const std::string& strFolder)
{
    std::vector<DirEntry> arrEntries;
    if (strFolder.empty() || !m_pEnv->ListDirectory(strFolder, &arrEntries))
        return;
    for (const DirEntry& entry : arrEntries) {
        if (!entry.bDirectory && entry.strName.compare(0, HiddenCopyPrefix.size(), HiddenCopyPrefix) == 0)
            m_pEnv->DeleteFile(strFolder + entry.strName);
    }
}
