// One message on its way into a mailbox: the texts that become the sections
// of its data block and the two numbers carried into its index record. It
// owns copies of all its texts. An object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMailMessage {
public:
    CMailMessage() = default;
    virtual ~CMailMessage() = default;

    void SetHeader(std::string strHeader) { m_strHeader = std::move(strHeader); }
    void SetBody(std::string strBody) { m_strBody = std::move(strBody); }
    void SetNotes(std::string strNotes) { m_strNotes = std::move(strNotes); }
    void SetExtra(uint32_t dwExtra) { m_dwExtra = dwExtra; }
    void SetState(uint32_t dwState) { m_dwState = dwState; }
    void SetAttachments(std::vector<std::string> arrAttachments) { m_arrAttachments = std::move(arrAttachments); }

    std::string GetHeader() const { return m_strHeader; }
    std::string GetBody() const { return m_strBody; }
    std::string GetNotes() const { return m_strNotes; }
    // The texts themselves, for a reader that must not copy a large message.
    const std::string& Header() const { return m_strHeader; }
    const std::string& Body() const { return m_strBody; }
    const std::string& Notes() const { return m_strNotes; }
    uint32_t GetExtra() const { return m_dwExtra; }
    uint32_t GetState() const { return m_dwState; }
    const std::vector<std::string>& Attachments() const { return m_arrAttachments; }

private:
    std::string m_strHeader;
    std::string m_strBody;
    std::string m_strNotes;
    uint32_t m_dwExtra = 0;
    uint32_t m_dwState = 0;
    std::vector<std::string> m_arrAttachments;
};
