// Builders for mailbox files byte by byte, so tests state exactly what a file
// holds instead of trusting the code under test to write it.
#pragma once

#include "platform/IdentifierSource.h"
#include "store/MailboxFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MailboxFiles {

inline std::string U32(uint32_t dwValue)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((dwValue >> (8 * i)) & 0xFF);
    return s;
}

inline uint32_t ReadU32(const std::string& strBytes, size_t nOffset)
{
    uint32_t dwValue = 0;
    for (int i = 3; i >= 0; --i)
        dwValue = dwValue << 8 | static_cast<unsigned char>(strBytes.at(nOffset + static_cast<size_t>(i)));
    return dwValue;
}

inline std::string Fixed(const std::string& strText, size_t nWidth)
{
    std::string s = strText.substr(0, nWidth);
    s.resize(nWidth, '\0');
    return s;
}

inline std::string IndexHeader(uint32_t dwCount = 0, uint32_t dwCounter1 = 0, uint32_t dwCounter2 = 0)
{
    return std::string(MailboxFormat::Signature) + U32(dwCount) + U32(dwCounter1) + U32(dwCounter2) +
           std::string(MailboxFormat::IndexHeader::ReservedSize, '\0');
}

struct Record {
    unsigned char nDeleted = 0;
    uint32_t dwOffset = 0;
    uint32_t dwLength = 0;
    std::string strDate;
    uint32_t dwState = 0;
    uint32_t dwFlags = 0;
    uint32_t dwStatus = MailboxFormat::IndexRecord::StatusWritten;
    uint32_t dwExtra = 0;
    std::string strSkipped;
    std::string strFrom;
    std::string strSubject;
};

inline std::string RecordBytes(const Record& r)
{
    return std::string(MailboxFormat::RecordMarker) + std::string(1, static_cast<char>(r.nDeleted)) + U32(r.dwOffset) +
           U32(r.dwLength) + Fixed(r.strDate, 50) + U32(r.dwState) + U32(r.dwFlags) + U32(r.dwStatus) +
           std::string(MailboxFormat::Signature) + U32(r.dwExtra) + U32(static_cast<uint32_t>(r.strSkipped.size())) +
           r.strSkipped + U32(static_cast<uint32_t>(r.strFrom.size())) + r.strFrom +
           U32(static_cast<uint32_t>(r.strSubject.size())) + r.strSubject;
}

// An index of nLive live records, then nDeleted deleted ones, over blocks of
// dwBlockSize bytes each, laid one after another behind the data file's
// signature; *pdwDataEnd receives the offset behind the last block. For
// figures only: the data file's bytes are the caller's.
inline std::string IndexOverBlocks(int nLive, int nDeleted, uint32_t dwBlockSize, uint32_t* pdwDataEnd)
{
    std::string strIndex = IndexHeader(static_cast<uint32_t>(nLive));
    auto dwOffset = static_cast<uint32_t>(MailboxFormat::DataHeaderSize);
    for (int n = 0; n < nLive + nDeleted; ++n, dwOffset += dwBlockSize) {
        Record record;
        record.nDeleted = n < nLive ? 0 : 1;
        record.dwOffset = dwOffset;
        record.dwLength = dwBlockSize;
        strIndex += RecordBytes(record);
    }
    *pdwDataEnd = dwOffset;
    return strIndex;
}

inline std::string Block(const std::string& strHeader, const std::string& strBody, const std::string& strNotes = "",
                         const std::vector<std::string>& arrAttachments = {})
{
    std::string s = "\r\n" + std::string(MailboxFormat::RecordMarker) + "\r\n<qv-header>" + strHeader +
                    "<\\qv-header>\r\n<qv-body>" + strBody + "<\\qv-body>\r\n<qv-notes>" + strNotes + "<\\qv-notes>";
    for (const std::string& a : arrAttachments)
        s += "\r\n<qv-attach>" + a + "<\\qv-attach>";
    return s;
}

// Hands out a fixed sequence of identifiers, or fails when told to.
class CScriptedIdentifiers final : public CIdentifierSource {
public:
    explicit CScriptedIdentifiers(bool bFail = false) : m_bFail(bFail) {}

    bool NewIdentifier(std::string* pstrText) override
    {
        if (m_bFail)
            return false;
        char szText[40];
        std::snprintf(szText, sizeof szText, "0000000a-bbbb-cccc-dddd-%012x", m_nNext++);
        *pstrText = szText;
        return true;
    }

private:
    bool m_bFail;
    unsigned m_nNext = 1;
};

} // namespace MailboxFiles
