// The byte layout of a mailbox's two files, shared with the host program.
// Every reader and writer of the index (".qoc") and data (".qbx") files takes
// its offsets, sizes and tags from here.
//
// Integers are unsigned 32-bit little-endian, with no padding anywhere. Texts
// are stored as raw bytes, unescaped and unterminated unless a field says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace MailboxFormat {

inline uint32_t DecodeU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

inline void EncodeU32(char* p, uint32_t dwValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((dwValue >> (8 * i)) & 0xFF);
}

inline void AppendU32(std::string& strOut, uint32_t dwValue)
{
    char bytes[4];
    EncodeU32(bytes, dwValue);
    strOut.append(bytes, 4);
}

// File set of one mailbox: base path + each extension, always in this order.
inline constexpr std::string_view DataExtension = ".qbx";
inline constexpr std::string_view IndexExtension = ".qoc";
inline constexpr std::string_view CompanionExtension1 = ".qdb";
inline constexpr std::string_view CompanionExtension2 = ".qob";
inline constexpr std::string_view FileSetExtensions[] = {DataExtension, IndexExtension, CompanionExtension1,
                                                         CompanionExtension2};

// "1" 25 times: begins the data file, begins the index file, and fills the
// signature field of every index record.
inline constexpr std::string_view Signature = "1111111111111111111111111";
inline constexpr size_t SignatureSize = 25;

// Eight bytes of 0xB1: every occurrence in an index file starts a record,
// and every block of the data file starts with "\r\n" and this marker.
inline constexpr unsigned char MarkerByte = 0xB1;
inline constexpr size_t MarkerSize = 8;
inline constexpr std::string_view RecordMarker = "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1";

// Index file header.
namespace IndexHeader {
inline constexpr size_t SignatureOffset = 0;
inline constexpr size_t RecordCountOffset = 25;
inline constexpr size_t StatusCount1Offset = 29;
inline constexpr size_t StatusCount2Offset = 33;
inline constexpr size_t ReservedOffset = 37;
inline constexpr size_t ReservedSize = 40; // ten DWORDs, written as zero
inline constexpr size_t Size = 77;
// The part rewritten in place after every open and append.
inline constexpr size_t CountsSize = 12;
} // namespace IndexHeader

// One index record; offsets relative to the first byte of its marker.
namespace IndexRecord {
inline constexpr size_t MarkerOffset = 0;
inline constexpr size_t DeletedFlagOffset = 8;
inline constexpr size_t DataOffsetOffset = 9;
inline constexpr size_t DataLengthOffset = 13;
inline constexpr size_t DateOffset = 17;
inline constexpr size_t DateSize = 50;
inline constexpr size_t StateOffset = 67;
inline constexpr size_t FlagsOffset = 71;
inline constexpr size_t StatusOffset = 75;
inline constexpr size_t SignatureOffset = 79;
inline constexpr size_t SignatureSize = 25;
inline constexpr size_t ExtraOffset = 104;
inline constexpr size_t SkipLengthOffset = 108;
// The skipped bytes, then From length, From, Subject length, Subject.
inline constexpr size_t VariablePartOffset = 112;
// Size of a record with no skipped bytes and empty From and Subject.
inline constexpr size_t MinimumSize = 120;

inline constexpr unsigned char DeletedFlagDeleted = 1;
inline constexpr unsigned char DeletedFlagLive = 0;
inline constexpr uint32_t FlagHighPriority = 4;
inline constexpr uint32_t FlagHasAttachment = 8;
inline constexpr uint32_t StatusWritten = 0x40;
// Status-word bits behind the header's two counters.
inline constexpr uint32_t StatusBit0 = 1;
inline constexpr uint32_t StatusBit1 = 2;
inline constexpr uint32_t StatusBit2 = 4;
} // namespace IndexRecord

// A length-prefixed text is kept to this many bytes by a reader.
inline constexpr size_t MaxFieldRead = 2048;
// Notes are written cut to this many bytes.
inline constexpr size_t MaxNotesWrite = 2047;

// Data file: the signature, then the message blocks back to back.
inline constexpr size_t DataHeaderSize = SignatureSize;
// Offsets and lengths in the index are 32-bit: no block may end beyond this
// many bytes of the data file, or it could never be found again.
inline constexpr uint64_t MaxDataFileSize = 0xFFFFFFFFull;

inline constexpr std::string_view LineBreak = "\r\n";
// The header line every message this system writes is stamped with: the
// name, then a new identifier.
inline constexpr std::string_view UidlFieldName = "ZVL-UIDL:";
inline constexpr std::string_view HeaderStart = "<qv-header>";
inline constexpr std::string_view HeaderEnd = "<\\qv-header>";
inline constexpr std::string_view BodyStart = "<qv-body>";
inline constexpr std::string_view BodyEnd = "<\\qv-body>";
inline constexpr std::string_view NotesStart = "<qv-notes>";
inline constexpr std::string_view NotesEnd = "<\\qv-notes>";
inline constexpr std::string_view AttachStart = "<qv-attach>";
inline constexpr std::string_view AttachEnd = "<\\qv-attach>";

// Bytes of a block besides its header, body and notes texts, and besides the
// text of each attachment.
inline constexpr size_t BlockFixedSize = 2 + MarkerSize + 2 + 11 + 12 + 2 + 9 + 10 + 2 + 10 + 11;
inline constexpr size_t AttachmentFixedSize = 2 + 11 + 12;
static_assert(BlockFixedSize == 79);
static_assert(AttachmentFixedSize == 25);

} // namespace MailboxFormat
