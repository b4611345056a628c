// The codec of one message block of a data file: how a message's texts are
// laid out between the fixed tags and line breaks of MailboxFormat, and how
// a block (or any piece of a data file) is read back into its sections.
// Every writer and reader of blocks goes through it, so the section rules
// exist once.
//
// Reading rules: a section is the text between the first start tag and the
// first end tag of its kind; the whole text when either tag is missing;
// empty when the end tag begins before the start tag ends. Attachments are
// taken in turn, each search starting behind the previous end tag, until a
// tag is missing.
//
// All operations are pure functions on the texts they are given; views they
// return point into those texts. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The texts of one message as a block holds them, each a view on a text kept
// elsewhere. The header is written as strHeader followed by strStampLine.
struct BlockTexts {
    std::string_view strHeader;
    std::string_view strStampLine;
    std::string_view strBody;
    std::string_view strNotes;
    std::vector<std::string_view> arrAttachments;
};

class CMessageBlock {
public:
    enum class Section { Header, Body, Notes };

    // Bytes of the block that EncodeTo writes for texts.
    static uint64_t EncodedSize(const BlockTexts& texts);
    // Appends the block to *pstrOut.
    static void EncodeTo(const BlockTexts& texts, std::string* pstrOut);
    // The block as the sequence of its parts, in file order: the fixed tags
    // and line breaks, and between them the texts themselves, so that a
    // large block can be written without being gathered into one buffer.
    // Empty parts are left out. Replaces what *pParts held.
    static void EncodeParts(const BlockTexts& texts, std::vector<std::string_view>* pParts);

    // Where the section lies in strBlock: false when either of its tags is
    // missing (*pstrText untouched); otherwise its text, a view into
    // strBlock behind the start tag, empty when the end tag begins before
    // the start tag ends.
    static bool FindSection(std::string_view strBlock, Section section, std::string_view* pstrText);
    // The section by the reading rules: the whole of strBlock when a tag is
    // missing.
    static std::string_view SectionOf(std::string_view strBlock, Section section);
    // True when strBody, the body section of a piece cut from a data file,
    // is the file's leading signature: the line breaks around it aside, and
    // letters in any case. Such a piece is no message.
    static bool IsSignatureBody(std::string_view strBody);
    // What stands around a block's record marker, for a reader that finds
    // markers in a data file and asks whether each begins a block: the line
    // break the block opens with ends strBefore (the bytes before the
    // marker), and a line break and the header's start tag begin strBehind
    // (the bytes behind it, of which MarkerTrailSize are looked at).
    static constexpr size_t MarkerTrailSize = 13;
    // Where a block's record marker begins, from the block's first byte.
    static constexpr size_t MarkerOffset = 2;
    static bool HasMarkerLead(std::string_view strBefore);
    static bool HasMarkerTrail(std::string_view strBehind);
    // True when strBlockEnd, a block or its last bytes, ends with the closing
    // tag of the notes or of an attachment, as every whole block does. Only
    // the last ClosingTagTailSize bytes are looked at.
    static constexpr size_t ClosingTagTailSize = 12;
    static bool EndsWithClosingTag(std::string_view strBlockEnd);
    // Replaces *parrAttachments by the attachment sections of strBlock.
    static void AttachmentsOf(std::string_view strBlock, std::vector<std::string_view>* parrAttachments);
    // Header, body, notes and attachments of a block by the reading rules;
    // no stamp line. The block is read once, whatever its sections.
    static BlockTexts DecodeFrom(std::string_view strBlock);
    // As DecodeFrom, into *pTexts, whose attachment list keeps its memory.
    static void DecodeInto(std::string_view strBlock, BlockTexts* pTexts);
};
