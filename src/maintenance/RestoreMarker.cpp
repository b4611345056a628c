/*
 * Writes, reads and removes a small text note that ties a temporary mailbox to the mailbox it is a
 * copy for. The first line is the mailbox's path; each further line gives a file's extension and
 * size, with device and inode for the mailbox's own files and the prefix "temp" for the copy's.
 * Write records the files as they are at the call, so a file changed later no longer matches its
 * line. Read accepts a note whole or not at all, and its parsing must stay in step with the lines
 * Write produces.
 */
#include "maintenance/RestoreMarker.h"

#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view TempPrefix = "temp";
// A note is a path and a few short lines; anything larger is not ours.
constexpr uint64_t MaxMarkerSize = 64 * 1024;

bool IsFileSetExtension(std::string_view strExtension)
{
    for (std::string_view strKnown : MailboxFormat::FileSetExtensions) {
        if (strKnown == strExtension)
            return true;
    }
    return false;
}

// A mailbox path with a line break is written behind this mark, with '%',
// '\r' and '\n' as "%HH"; any other first line is the path as it is, as
// older versions wrote it (a path always begins with "/", never with this).
constexpr char EscapedPathMark = '%';

// The path "/a\nb" becomes "%/a%0Ab": the leading mark, then the path with the line break as two
// hex digits. A '%' in such a path is written as "%25", so that reading cannot take it for an
// escape.
std::string PathLine(const std::string& strMailbox)
{
    if (strMailbox.find_first_of("\r\n") == std::string::npos)
        return strMailbox;
    std::string strLine(1, EscapedPathMark);
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : strMailbox) {
        if (c == '%' || c == '\r' || c == '\n') {
            strLine += '%';
            strLine += Hex[static_cast<unsigned char>(c) >> 4];
            strLine += Hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            strLine += c;
        }
    }
    return strLine;
}

// The path a first line names; false when its escapes are broken.
bool PathOfLine(std::string_view strLine, std::string* pstrMailbox)
{
    if (strLine.empty() || strLine[0] != EscapedPathMark) {
        *pstrMailbox = std::string(strLine);
        return true;
    }
    std::string strPath;
    for (size_t i = 1; i < strLine.size(); ++i) {
        if (strLine[i] != '%') {
            strPath += strLine[i];
            continue;
        }
        // Both digits must be there and both must be hex: from_chars may stop after one, which the
        // check of pEnd catches. The skip by 2 together with the loop's own step passes the whole
        // escape.
        unsigned nByte = 0;
        if (i + 2 >= strLine.size())
            return false;
        const auto [pEnd, ec] = std::from_chars(strLine.data() + i + 1, strLine.data() + i + 3, nByte, 16);
        if (ec != std::errc() || pEnd != strLine.data() + i + 3)
            return false;
        strPath += static_cast<char>(nByte);
        i += 2;
    }
    *pstrMailbox = std::move(strPath);
    return true;
}

// Takes the whole text as one decimal number: "12" gives 12, while "", "12x" and a value beyond 64
// bits are refused.
bool ParseNumber(std::string_view strText, uint64_t* pnValue)
{
    auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), *pnValue);
    return ec == std::errc() && pEnd == strText.data() + strText.size() && !strText.empty();
}

} // namespace

// Only works out the note's path; no file is touched until a method is called.
CRestoreMarker::CRestoreMarker(const std::string& strTempBase, CEnv* pEnv)
    : m_strTempBase(strTempBase), m_strPath(FileNames::RestoreNoteOf(strTempBase)), m_pEnv(pEnv)
{
}

bool CRestoreMarker::Exists()
{
    return m_pEnv->PathExists(m_strPath);
}

bool CRestoreMarker::Write(const std::string& strMailbox)
{
    if (strMailbox.empty())
        return false;

    std::string strText = PathLine(strMailbox) + "\n";
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        FileStatus status;
        // A file whose status cannot be had gets no line, so after Read it is absent from
        // mapOldFiles.
        if (m_pEnv->GetFileStatus(FileNames::FileOf(strMailbox, strExtension), &status)) {
            strText += std::string(strExtension) + " " + std::to_string(status.nSize) + " " +
                       std::to_string(status.nDevice) + ":" + std::to_string(status.nInode) + "\n";
        }
    }
    // The copy's data and index files are both required; without either size Write gives up before
    // it has touched any file.
    for (std::string_view strExtension : {MailboxFormat::DataExtension, MailboxFormat::IndexExtension}) {
        uint64_t nSize = 0;
        if (!m_pEnv->GetFileSize(FileNames::FileOf(m_strTempBase, strExtension), &nSize))
            return false;
        strText += std::string(TempPrefix) + std::string(strExtension) + " " + std::to_string(nSize) + "\n";
    }

    // Written whole under a hidden name and renamed: a note is either
    // complete or not there, whatever fails or crashes meanwhile.
    const std::string strFolder = FileNames::FolderOf(m_strPath);
    // The hidden name is the same for every note in this folder, so two writes there must not
    // overlap. A leftover from an interrupted write is deleted first.
    const std::string strHidden = strFolder + std::string(HiddenCopyPrefix) + "note";
    m_pEnv->DeleteFile(strHidden);
    bool bWritten = false;
    {
        // The inner block closes the file before the rename. The Sync comes before it too:
        // otherwise a crash could leave the final name on a note whose text never reached the
        // disk.
        std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(strHidden, FileOpenMode::ReadWriteExclusive, nullptr);
        bWritten = pFile && pFile->SetLength(0) && pFile->WriteAt(0, strText.data(), strText.size()) && pFile->Sync();
    }
    if (bWritten && m_pEnv->RenameFile(strHidden, m_strPath) == FileErrorCause::None) {
        // The rename itself lasts through a crash only once the folder is synced. If that fails,
        // the note is deleted again to go with the false result.
        if (m_pEnv->SyncPath(strFolder))
            return true;
        m_pEnv->DeleteFile(m_strPath);
        return false;
    }
    m_pEnv->DeleteFile(strHidden);
    return false;
}

bool CRestoreMarker::Read(RestoreNote* pNote)
{
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(m_strPath, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    // The size is checked before the buffer is made, so a huge file under this name costs no
    // memory.
    if (!pFile || !pFile->GetSize(&nSize) || nSize == 0 || nSize > MaxMarkerSize)
        return false;
    std::string strText(nSize, '\0');
    size_t nRead = 0;
    if (!pFile->ReadAt(0, strText.data(), strText.size(), &nRead) || nRead != strText.size())
        return false;

    RestoreNote note;
    // Holds until a line without device and inode turns up; a note that lists no old files keeps
    // it true.
    note.bOldFilesHaveIdentity = true;
    size_t nLineStart = 0;
    bool bFirst = true;
    while (nLineStart < strText.size()) {
        const size_t nLineEnd = strText.find('\n', nLineStart);
        if (nLineEnd == std::string::npos)
            return false; // cut short while being written
        std::string_view strLine(strText.data() + nLineStart, nLineEnd - nLineStart);
        nLineStart = nLineEnd + 1;
        if (bFirst) {
            if (!PathOfLine(strLine, &note.strMailbox))
                return false;
            bFirst = false;
            continue;
        }
        const size_t nSpace = strLine.find(' ');
        if (nSpace == std::string_view::npos)
            return false;
        std::string_view strName = strLine.substr(0, nSpace);
        std::string_view strRest = strLine.substr(nSpace + 1);
        const size_t nSecondSpace = strRest.find(' ');
        uint64_t nFileSize = 0;
        // Without a second space nSecondSpace is npos, and substr then takes the whole rest as the
        // size.
        if (!ParseNumber(strRest.substr(0, nSecondSpace), &nFileSize))
            return false;
        const bool bTemp = strName.substr(0, TempPrefix.size()) == TempPrefix;
        std::string strExtension(bTemp ? strName.substr(TempPrefix.size()) : strName);
        if (!IsFileSetExtension(strExtension))
            return false;
        if (bTemp) {
            note.mapTempSizes[strExtension] = nFileSize;
            continue;
        }
        FileStatus status;
        status.nSize = nFileSize;
        // A line with the size alone is still accepted, but it clears the flag for the whole note,
        // as this file can then be compared by size only.
        if (nSecondSpace == std::string_view::npos) {
            note.bOldFilesHaveIdentity = false;
        } else {
            std::string_view strIdentity = strRest.substr(nSecondSpace + 1);
            const size_t nColon = strIdentity.find(':');
            if (nColon == std::string_view::npos || !ParseNumber(strIdentity.substr(0, nColon), &status.nDevice) ||
                !ParseNumber(strIdentity.substr(nColon + 1), &status.nInode))
                return false;
        }
        note.mapOldFiles[strExtension] = status;
    }
    // An empty first line gets this far and is refused here. The caller's note is assigned only
    // after every check, so a failed Read leaves it as it was.
    if (note.strMailbox.empty())
        return false;
    *pNote = std::move(note);
    return true;
}

bool CRestoreMarker::Remove()
{
    // A failed delete still counts as success when no note is there, so removing twice does no
    // harm.
    if (m_pEnv->DeleteFile(m_strPath) != FileErrorCause::None && m_pEnv->PathExists(m_strPath))
        return false;
    // Syncing the folder keeps the deleted note from coming back after a crash.
    m_pEnv->SyncPath(FileNames::FolderOf(m_strPath));
    return true;
}
