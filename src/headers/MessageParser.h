// Answers questions about one message text: the header section written to an
// index record (sender, subject, priority, date) or a raw piece cut from a
// data file. The sections of a data file's blocks are the store's to read. The rules are plain text
// searches that reproduce, byte for byte, the values the host program stores;
// this is deliberately not a full Internet mail header parser.
//
// Each question is answered from scratch on a copy of the text, for any
// field name. The store takes an index record's values with CHeaderFields,
// which gives the same values in one pass without copying the header.
// An object never changes after construction; any thread may use it.
#pragma once

#include <string>
#include <string_view>

class CMessageParser {
public:
    explicit CMessageParser(std::string strText);
    virtual ~CMessageParser() = default;

    // The text passed to the constructor.
    const std::string& GetText() const { return m_strText; }

    // Value of the first line that begins with strName (which includes its
    // colon, e.g. "From:"), matched without regard to case; "" when absent.
    std::string GetField(std::string_view strName) const;
    std::string GetFrom() const;
    std::string GetSubject() const;
    // True when the X-Priority value starts with the number 1 or 2.
    bool IsHighPriority() const;

    // The date text for the index record: from the first Received: line,
    // otherwise from the first "date:" anywhere; possibly empty.
    std::string GetDate() const;
    std::string DateFromReceived() const;
    // Raw value behind the first occurrence of strLowerName ("date:")
    // anywhere in the lower-cased text; "" when absent.
    std::string FindFieldAnywhere(std::string_view strLowerName) const;

private:
    std::string m_strText;
};

// Cuts a raw date text down to its date and time: drops the weekday, up to
// three trailing words without digits, and everything from the first zone
// marker on. Nothing is converted.
std::string NormalizeDate(std::string strDate);

// Trims strText; then, when its last space-separated word holds no digit,
// removes that word and the space before it.
void DropTrailingWordWithoutDigit(std::string& strText);
