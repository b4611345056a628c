/*
 * Opens a mailbox's index and data file as a pair and passes reads and appends, under one lock, to
 * a reader and an appender that share the pair and the index model. The constructor sets the two
 * paths and calls Open, which loads the index and sets m_bOpen only when the data file is open
 * too. Appends may wait in the appender's memory until a batch is written; Flush reports whether
 * that worked, Close does not. Open failures are kept in m_openStatus, write failures in the
 * appender.
 */
#include "store/Mailbox.h"

#include "platform/FileErrorReporter.h"
#include "store/FileNames.h"
#include "store/MailboxAppender.h"
#include "store/MailboxFilePair.h"
#include "store/MailboxFormat.h"
#include "store/MailboxIndex.h"
#include "store/MailboxReader.h"

#include <new>
#include <utility>

namespace fmt = MailboxFormat;

namespace {

constexpr uint32_t StoredStatusUnset = 0xFFFFFFFF;

} // namespace

// The appender and reader keep plain pointers to the file pair and the index, so those two are
// made first and destroyed last. The callback names m_pReader before it exists; that works because
// the appender's constructor only stores it and calls it when a batch fails to write.
CMailbox::CMailbox(const std::string& strBasePath, const Services& services, MailboxAccess access)
    : m_pEnv(services.pEnv),
      m_pErrorReporter(services.pErrorReporter),
      m_bReadOnly(access == MailboxAccess::Inspect),
      m_pFiles(std::make_unique<MailboxFilePair>()),
      m_pIndex(std::make_unique<CMailboxIndex>()),
      m_pAppender(std::make_unique<CMailboxAppender>(m_pFiles.get(), m_pIndex.get(), services.pIdentifiers,
                                                     [this] { m_pReader->ForgetAppended(); })),
      m_pReader(std::make_unique<CMailboxReader>(m_pFiles.get(), m_pIndex.get(), m_pAppender.get()))
{
    if (!strBasePath.empty()) {
        m_pFiles->strIndexPath = FileNames::IndexFileOf(strBasePath);
        m_pFiles->strDataPath = FileNames::DataFileOf(strBasePath);
    }
    Open();
}

CMailbox::~CMailbox()
{
    Close();
}

bool CMailbox::Close()
{
    std::lock_guard lock(*m_pMutex);
    // After a failed open or an earlier Close there may be no file to write to, so pending data is
    // written only while open.
    if (m_bOpen)
        m_pAppender->WritePending();
    // The background flush was given plain pointers to both files, so it must stop before they are
    // closed.
    m_pAppender->StopBackgroundFlush();
    m_pFiles->pIndexFile.reset();
    m_pFiles->pDataFile.reset();
    m_bOpen = false;
    return true;
}

bool CMailbox::IsOpen() const
{
    std::lock_guard lock(*m_pMutex);
    return m_bOpen;
}

CStatus CMailbox::GetWriteStatus() const
{
    std::lock_guard lock(*m_pMutex);
    return m_pAppender->GetWriteStatus();
}

bool CMailbox::HasReachedSizeLimit() const
{
    std::lock_guard lock(*m_pMutex);
    return m_pAppender->HasReachedSizeLimit();
}

CStatus CMailbox::GetOpenStatus() const
{
    std::lock_guard lock(*m_pMutex);
    return m_openStatus;
}

std::string CMailbox::GetErrorText() const
{
    std::lock_guard lock(*m_pMutex);
    if (!m_openStatus.IsOk())
        return m_openStatus.BoxText();
    return m_pAppender->GetErrorText();
}

void CMailbox::Open()
{
    std::lock_guard lock(*m_pMutex);
    MailboxFilePair& files = *m_pFiles;
    // An empty base path left both paths empty; this failure is kept but not told to the error
    // reporter.
    if (files.strIndexPath.empty()) {
        m_openStatus = CStatus::Failure(FileErrorCause::BadPath, files.strIndexPath);
        return;
    }

    const FileOpenMode mode = m_bReadOnly ? FileOpenMode::Read : FileOpenMode::ReadWriteExclusive;
    // A failure the env did not put into words is still a failure.
    const auto failed = [](const CStatus& status, const std::string& strPath) {
        return status.IsOk() ? CStatus::Failure(FileErrorCause::Generic, strPath) : status;
    };
    CStatus status;
    files.pIndexFile = m_pEnv->OpenFile(files.strIndexPath, mode, &status);
    if (!files.pIndexFile) {
        m_openStatus = failed(status, files.strIndexPath);
        m_pErrorReporter->ReportFileError(m_openStatus);
        return;
    }
    status = CStatus::Ok();
    files.pDataFile = m_pEnv->OpenFile(files.strDataPath, mode, &status);
    if (!files.pDataFile) {
        // The index is still loaded and counted; only the data file is missing.
        m_openStatus = failed(status, files.strDataPath);
    }

    if (!files.pIndexFile->GetSize(&files.nIndexSize))
        return FailOpen(CStatus::Failure(FileErrorCause::Generic, files.strIndexPath), files.strIndexPath);
    // A new index gets its header before LoadIndex runs, and nIndexSize then holds the header's
    // length, where the first record will go. Under Inspect an empty file stays empty.
    if (!m_bReadOnly && files.nIndexSize == 0 && !m_pAppender->StartIndexFile(&status))
        return FailOpen(status, files.strIndexPath);

    bool bLoaded = false;
    // Running out of memory halfway counts as a failed load, so FailOpen drops the records already
    // taken in.
    try {
        bLoaded = m_pReader->LoadIndex();
    } catch (const std::bad_alloc&) {
        bLoaded = false;
    }
    if (!bLoaded)
        return FailOpen(CStatus::Failure(FileErrorCause::Generic, files.strIndexPath), files.strIndexPath);

    if (files.pDataFile) {
        if (!files.pDataFile->GetSize(&files.nDataSize))
            return FailOpen(CStatus::Failure(FileErrorCause::Generic, files.strDataPath), files.strDataPath);
        if (!m_bReadOnly && files.nDataSize == 0 && !m_pAppender->StartDataFile(&status))
            return FailOpen(status, files.strDataPath);
    }

    if (!m_bReadOnly)
        m_pAppender->WriteCounts();
    // Without a data file the index stays loaded for counting, but AppendTexts and Flush refuse
    // while this is false.
    m_bOpen = files.pDataFile != nullptr;
}

// Nothing loaded counts: a mailbox that could only be read in part must not
// look like a smaller one, and the header's counts are left as they were.
void CMailbox::FailOpen(const CStatus& status, const std::string& strPath)
{
    // When the data file could not be opened and the index then fails to load, the data file's
    // cause stays, since it came first.
    if (m_openStatus.IsOk())
        m_openStatus = CStatus::Failure(status.GetCause(), strPath, status.GetDetail());
    m_pIndex->Clear();
    m_pFiles->pIndexFile.reset();
    m_pFiles->pDataFile.reset();
    m_bOpen = false;
}

int CMailbox::GetMessageCount()
{
    std::lock_guard lock(*m_pMutex);
    return static_cast<int>(m_pIndex->GetMessageCount());
}

int CMailbox::GetInfo(int n, int nKind, uint32_t* pValue)
{
    std::lock_guard lock(*m_pMutex);
    const RecordPlace* pPlace = m_pIndex->PlaceOf(n);
    // The number is checked before the kind, so an unknown kind with n out of range gives 0, not
    // -1.
    if (!pPlace)
        return 0;
    uint32_t dwValue = 0;
    switch (nKind) {
    case InfoLength:
        dwValue = pPlace->dwDataLength;
        break;
    case InfoStatus:
        dwValue = pPlace->dwStatus == StoredStatusUnset ? 0 : pPlace->dwStatus;
        break;
    case InfoPriority:
    case InfoState: {
        uint32_t dwState = 0;
        uint32_t dwFlags = 0;
        if (!m_pReader->ReadStateAndFlags(n, &dwState, &dwFlags))
            return 0;
        // The mask keeps one bit: flags 6 give 6 & 4 = 4, flags 3 give 0.
        dwValue = nKind == InfoState ? dwState : dwFlags & fmt::IndexRecord::FlagHighPriority;
        break;
    }
    default:
        return -1;
    }
    *pValue = dwValue;
    // Values from 0x80000000 up come back negative: a state of 0xFFFFFFFF returns -1 like an
    // unknown kind, and only *pValue tells the two apart.
    return static_cast<int>(dwValue);
}

bool CMailbox::GetIndexRecord(int n, IndexRecord* pRecord)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->GetIndexRecord(n, pRecord);
}

bool CMailbox::ReadMessageBlock(int n, std::string* pstrBlock)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->ReadMessageBlock(n, pstrBlock);
}

std::string CMailbox::GetHeader(int n)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->GetSection(n, CMessageBlock::Section::Header);
}

std::string CMailbox::GetBody(int n)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->GetSection(n, CMessageBlock::Section::Body);
}

std::string CMailbox::GetNotes(int n)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->GetSection(n, CMessageBlock::Section::Notes);
}

int CMailbox::GetAttachments(std::vector<std::string>& arrAttachments, int n)
{
    std::lock_guard lock(*m_pMutex);
    return m_pReader->GetAttachments(arrAttachments, n);
}

bool CMailbox::ViewMessage(int n, BlockTexts* pTexts)
{
    // The lock ends with this call but the views in *pTexts live on, so a call from another thread
    // can end them.
    std::lock_guard lock(*m_pMutex);
    return m_pReader->ViewMessage(n, pTexts);
}

bool CMailbox::CheckDataCoverage(std::string* pstrProblem)
{
    std::lock_guard lock(*m_pMutex);
    // The index already counts appends still in memory, so the end must too: 1000 bytes on disk
    // and 200 waiting are checked against 1200.
    std::string strProblem = m_pFiles->pDataFile ? m_pIndex->FindCoverageProblem(m_pAppender->GetDataEnd())
                                                 : std::string("the data file is not open");
    if (strProblem.empty())
        return true;
    if (pstrProblem)
        *pstrProblem = std::move(strProblem);
    return false;
}

int CMailbox::AddMessage(const std::string& strHeader, const std::string& strBody,
                         const std::vector<std::string>& arrAttachments, uint32_t dwState)
{
    std::lock_guard lock(*m_pMutex);
    BlockTexts texts;
    texts.strHeader = strHeader;
    texts.strBody = strBody;
    try {
        texts.arrAttachments.assign(arrAttachments.begin(), arrAttachments.end());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return AppendTexts(texts, dwState, 0, true);
}

int CMailbox::AppendMessage(const CMailMessage* pMessage, bool bStamp)
{
    std::lock_guard lock(*m_pMutex);
    BlockTexts texts;
    // The reference getters matter here: GetHeader returns a copy, and a view of that temporary
    // would dangle.
    texts.strHeader = pMessage->Header();
    texts.strBody = pMessage->Body();
    texts.strNotes = pMessage->Notes();
    try {
        texts.arrAttachments.assign(pMessage->Attachments().begin(), pMessage->Attachments().end());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return AppendTexts(texts, pMessage->GetState(), pMessage->GetExtra(), bStamp);
}

int CMailbox::AppendTexts(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp)
{
    // AddMessage and AppendMessage already hold the lock here, which is why it must be re-entrant.
    std::lock_guard lock(*m_pMutex);
    // Both tests are needed: a mailbox opened for inspection can be open and still must not be
    // written.
    if (!m_bOpen || m_bReadOnly)
        return -1;
    return m_pAppender->Append(texts, dwState, dwExtra, bStamp);
}

void CMailbox::ReserveAppends(int nMessages)
{
    std::lock_guard lock(*m_pMutex);
    // A negative count would turn into a huge size_t in the cast below.
    if (nMessages <= 0)
        return;
    try {
        m_pIndex->ReserveAppends(static_cast<size_t>(nMessages));
    } catch (const std::bad_alloc&) {
    }
}

bool CMailbox::Flush()
{
    std::lock_guard lock(*m_pMutex);
    // Inspection never has anything to write, so being open is success enough.
    if (m_bReadOnly)
        return m_bOpen;
    if (!m_bOpen)
        return false;
    return m_pAppender->Flush();
}

std::string CMailbox::NewUidl()
{
    return m_pAppender->NewUidl();
}

bool CMailbox::StampUidl(std::string& strHeader)
{
    return m_pAppender->StampUidl(strHeader);
}

bool DeleteMailboxFiles(const std::string& strBasePath, CEnv* pEnv)
{
    // With an empty base the names would be bare extensions in the current folder.
    if (strBasePath.empty())
        return true;
    for (std::string_view strExtension :
         {fmt::IndexExtension, fmt::DataExtension, fmt::CompanionExtension1, fmt::CompanionExtension2}) {
        // If the third file cannot be deleted, the index and data files are already gone, the
        // fourth stays and the answer is false.
        if (pEnv->DeleteFile(FileNames::FileOf(strBasePath, strExtension)) != FileErrorCause::None)
            return false;
    }
    return true;
}
