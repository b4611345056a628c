// The values an index record takes from a message header (sender, subject,
// priority, date text), found by two searches over the header (for its line
// feeds and for its colons) without copying it. A header can be as large as a whole message (repair hands over raw
// pieces of a data file), so the pass keeps only positions, and a value is
// copied once, when it is asked for.
//
// The values are those CMessageParser gives for the same text, byte for
// byte: a field is the first line that begins with its name, case ignored,
// with continuation lines that begin with a tab joined by one space; the
// date comes from the first "received:" line behind its ";", otherwise from
// the first "date:" anywhere, cut by NormalizeDate.
//
// An object only reads the text it views; any thread may use it while that
// text stays unchanged and alive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CHeaderFields {
public:
    static constexpr std::string_view FromName = "From:";
    static constexpr std::string_view SubjectName = "Subject:";
    static constexpr std::string_view PriorityName = "X-Priority:";
    static constexpr std::string_view ReceivedName = "received:";
    static constexpr std::string_view DateName = "date:";

    // Scans strHeader once; the object keeps a view of it, not a copy. With
    // bLineEndFollows the text is the first part of a stored header whose
    // next bytes are a line break (an identifier line stamped behind it):
    // its last line then counts as ended, as it does in the whole header,
    // so the values are those of the whole header without it being
    // gathered in one piece.
    explicit CHeaderFields(std::string_view strHeader, bool bLineEndFollows = false);
    virtual ~CHeaderFields() = default;

    // The "From:" and "Subject:" values as they stand in the text: trimmed,
    // continuation lines not yet joined; "" when the field is absent.
    // TextRules::AppendJoinedTabContinuations turns one into the value.
    std::string_view GetRawFrom() const { return m_strRawFrom; }
    std::string_view GetRawSubject() const { return m_strRawSubject; }
    // True when the "X-Priority:" value, cut before its first "(", starts
    // with the number 1 or 2.
    bool IsHighPriority() const;
    // The normalised date text, cut to at most nMaxSize bytes.
    std::string GetDate(std::size_t nMaxSize = std::string::npos) const;
    // The same text as a view into the header, or, when continuation lines
    // had to be joined first, into *pstrJoined: memory the caller keeps from
    // one header to the next, so that taking a date allocates nothing.
    std::string_view GetDateView(std::size_t nMaxSize, std::string* pstrJoined) const;
    // The text GetDate normalises, as it stands in the header (time zone
    // and all; a received line's continuations not yet joined); "" when
    // there is none.
    std::string_view GetRawDate() const;

    // NormalizeDate on a view; the result is always a part of strDate.
    static std::string_view NormalizeDateView(std::string_view strDate);
    // DropTrailingWordWithoutDigit on a view: strText trimmed, less its last
    // space-separated word when that word holds no digit.
    static std::string_view DropTrailingWordWithoutDigit(std::string_view strText);
    // The leading integer of strText read like strtol (white space, sign,
    // digits; 0 without digits) is 1 or 2.
    static bool LeadingIntegerIsOneOrTwo(std::string_view strText);

private:
    std::string_view ReceivedRawDate() const;
    std::string_view DateFieldRawDate() const;
    std::string_view RawValueFrom(std::size_t nValueStart) const;

    std::string_view m_strText;
    bool m_bLineEndFollows;
    std::string_view m_strRawFrom;
    std::string_view m_strRawSubject;
    std::string_view m_strRawPriority;
    // Where the first "received:" and the first "date:" end; npos when absent.
    std::size_t m_nReceivedEnd = std::string_view::npos;
    std::size_t m_nDateEnd = std::string_view::npos;
};
