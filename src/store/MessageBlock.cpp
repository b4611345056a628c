/*
 * Builds message blocks from their texts and takes them apart again, working on views so that
 * decoding copies no text. The encoders all run over one list of parts, which keeps the computed
 * size, the part list and the copied bytes in agreement. Decoding has two routes under one section
 * rule: a search per tag when a single section or the attachments are wanted, and one pass that
 * records tag positions when the whole block is. Decoded views point into the caller's block and
 * last only as long as its bytes do.
 */
#include "store/MessageBlock.h"

#include "store/MailboxFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace fmt = MailboxFormat;

namespace {

struct TagPair {
    std::string_view strStart;
    std::string_view strEnd;
};

TagPair TagsOf(CMessageBlock::Section section)
{
    switch (section) {
    case CMessageBlock::Section::Header:
        return {fmt::HeaderStart, fmt::HeaderEnd};
    case CMessageBlock::Section::Body:
        return {fmt::BodyStart, fmt::BodyEnd};
    // Notes leaves through the return behind the switch, so no path ends without a pair.
    case CMessageBlock::Section::Notes:
        break;
    }
    return {fmt::NotesStart, fmt::NotesEnd};
}

// The section rule, given where the first start tag and the first end tag
// stand (npos when missing): false when either is missing; otherwise the
// text between them, empty when the end tag begins before the start tag
// ends.
bool SectionAt(std::string_view strText, TagPair tags, size_t nStart, size_t nEnd, std::string_view* pstrBetween)
{
    // *pstrBetween is written only on success, so a fallback the caller put there survives a
    // false. With a 4-byte start tag at 10 and the end tag at 20, the text starts at 14 and is 6
    // bytes long; with the end tag at 5 it is empty at 14, where a plain subtraction would wrap
    // round.
    if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
        return false;
    // An empty section still stands where its text would begin.
    const size_t nText = nStart + tags.strStart.size();
    *pstrBetween = strText.substr(nText, nEnd < nText ? 0 : nEnd - nText);
    return true;
}

// The same rule from nFrom on; *pnNext is where the end tag ends.
bool FindBetween(std::string_view strText, TagPair tags, size_t nFrom, std::string_view* pstrBetween, size_t* pnNext)
{
    // The end tag is sought from nFrom too, not from behind the start tag, so the first one counts
    // even when it comes before the start tag.
    const size_t nEnd = strText.find(tags.strEnd, nFrom);
    if (!SectionAt(strText, tags, strText.find(tags.strStart, nFrom), nEnd, pstrBetween))
        return false;
    *pnNext = nEnd + tags.strEnd.size();
    return true;
}

// Every tag of a block found in one pass over its '<' bytes: where each
// section tag first stands, and every attachment tag in order. Used to
// decode a whole block, which one search per tag would read several times.
class CTagPositions {
public:
    // The pass relies on every tag beginning with '<' and on no tag being a prefix of another,
    // since only the first match at a position is recorded. It keeps offsets, not the block, so
    // the methods below must be given the same block again.
    explicit CTagPositions(std::string_view strBlock)
    {
        const char* const pBegin = strBlock.data();
        const size_t nSize = strBlock.size();
        for (size_t i = 0; i < nSize;) {
            const void* pOpen = std::memchr(pBegin + i, '<', nSize - i);
            if (!pOpen)
                break;
            i = static_cast<size_t>(static_cast<const char*>(pOpen) - pBegin);
            const std::string_view strRest = strBlock.substr(i);
            for (size_t nTag = 0; nTag < TagCount; ++nTag) {
                if (!strRest.starts_with(Tags[nTag]))
                    continue;
                // The attachment tags are sorted out first, so only tag numbers 0 to 5 reach
                // m_arrFirst, which has six entries.
                if (nTag == AttachStartTag)
                    m_arrAttachStarts.push_back(i);
                else if (nTag == AttachEndTag)
                    m_arrAttachEnds.push_back(i);
                else if (m_arrFirst[nTag] == std::string_view::npos)
                    m_arrFirst[nTag] = i;
                break;
            }
            ++i;
        }
    }

    bool Section(std::string_view strBlock, CMessageBlock::Section section, std::string_view* pstrText) const
    {
        // Holds only while the enumerators count from 0 in the order of Tags: Notes as 2 gives
        // entries 4 and 5.
        const size_t nTag = 2 * static_cast<size_t>(section);
        return SectionAt(strBlock, TagsOf(section), m_arrFirst[nTag], m_arrFirst[nTag + 1], pstrText);
    }

    // As FindBetween with the attachment tags, from the positions found.
    void Attachments(std::string_view strBlock, std::vector<std::string_view>* parrAttachments) const
    {
        parrAttachments->clear();
        const TagPair tags{fmt::AttachStart, fmt::AttachEnd};
        auto itStart = m_arrAttachStarts.begin();
        auto itEnd = m_arrAttachEnds.begin();
        // Both lists ascend, so the iterators only move forward. With starts at 100 and 200, ends
        // at 150 and 260 and a 10-byte end tag, the first turn pairs 100 with 150 and sets nFrom
        // to 160; the second pairs 200 with 260, and the third finds no start left and returns.
        for (size_t nFrom = 0;;) {
            while (itStart != m_arrAttachStarts.end() && *itStart < nFrom)
                ++itStart;
            while (itEnd != m_arrAttachEnds.end() && *itEnd < nFrom)
                ++itEnd;
            std::string_view strAttachment;
            if (!SectionAt(strBlock, tags, itStart == m_arrAttachStarts.end() ? std::string_view::npos : *itStart,
                           itEnd == m_arrAttachEnds.end() ? std::string_view::npos : *itEnd, &strAttachment))
                return;
            parrAttachments->push_back(strAttachment);
            nFrom = *itEnd + tags.strEnd.size();
        }
    }

private:
    // Section tags in the order of CMessageBlock::Section, start before end.
    static constexpr size_t TagCount = 8;
    static constexpr size_t AttachStartTag = 6;
    static constexpr size_t AttachEndTag = 7;
    static constexpr std::string_view Tags[TagCount] = {fmt::HeaderStart, fmt::HeaderEnd,  fmt::BodyStart,
                                                        fmt::BodyEnd,     fmt::NotesStart, fmt::NotesEnd,
                                                        fmt::AttachStart, fmt::AttachEnd};

    size_t m_arrFirst[6] = {std::string_view::npos, std::string_view::npos, std::string_view::npos,
                            std::string_view::npos, std::string_view::npos, std::string_view::npos};
    std::vector<size_t> m_arrAttachStarts;
    std::vector<size_t> m_arrAttachEnds;
};

// The block's parts in file order, each handed to fn; the one statement of
// the block layout.
template <class Fn> void ForEachPart(const BlockTexts& texts, Fn fn)
{
    // fn is taken by value, so a callable that gathers a result must hold a pointer or reference
    // to it, as the lambdas below do.
    fn(fmt::LineBreak);
    fn(fmt::RecordMarker);
    fn(fmt::LineBreak);
    fn(fmt::HeaderStart);
    fn(texts.strHeader);
    fn(texts.strStampLine);
    fn(fmt::HeaderEnd);
    fn(fmt::LineBreak);
    fn(fmt::BodyStart);
    fn(texts.strBody);
    fn(fmt::BodyEnd);
    fn(fmt::LineBreak);
    fn(fmt::NotesStart);
    fn(texts.strNotes);
    fn(fmt::NotesEnd);
    for (std::string_view strAttachment : texts.arrAttachments) {
        fn(fmt::LineBreak);
        fn(fmt::AttachStart);
        fn(strAttachment);
        fn(fmt::AttachEnd);
    }
}

} // namespace

void CMessageBlock::EncodeParts(const BlockTexts& texts, std::vector<std::string_view>* pParts)
{
    pParts->clear();
    ForEachPart(texts, [pParts](std::string_view strPart) {
        // Dropping empty parts changes no byte of the block; the views kept are valid only while
        // the texts are.
        if (!strPart.empty())
            pParts->push_back(strPart);
    });
}

uint64_t CMessageBlock::EncodedSize(const BlockTexts& texts)
{
    uint64_t nSize = 0;
    ForEachPart(texts, [&nSize](std::string_view strPart) { nSize += strPart.size(); });
    return nSize;
}

// The buffer grows once and the parts are copied into place: small blocks
// would otherwise cost more in appends than in bytes.
void CMessageBlock::EncodeTo(const BlockTexts& texts, std::string* pstrOut)
{
    // None of the texts may point into *pstrOut, because the resize can move its memory. Bytes
    // already there stay in front of the new block.
    const size_t nStart = pstrOut->size();
    pstrOut->resize(nStart + static_cast<size_t>(EncodedSize(texts)));
    char* pAt = pstrOut->data() + nStart;
    ForEachPart(texts, [&pAt](std::string_view strPart) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (strPart.empty())
            return;
        std::memcpy(pAt, strPart.data(), strPart.size());
        pAt += strPart.size();
    });
}

bool CMessageBlock::FindSection(std::string_view strBlock, Section section, std::string_view* pstrText)
{
    size_t nNext = 0;
    return FindBetween(strBlock, TagsOf(section), 0, pstrText, &nNext);
}

std::string_view CMessageBlock::SectionOf(std::string_view strBlock, Section section)
{
    // A missing section yields the whole block, since a failed FindSection leaves strText as it
    // was; a section that is present but empty yields "".
    std::string_view strText = strBlock;
    FindSection(strBlock, section, &strText);
    return strText;
}

bool CMessageBlock::IsSignatureBody(std::string_view strBody)
{
    const size_t nFirst = strBody.find_first_not_of("\r\n");
    if (nFirst == std::string_view::npos)
        return false;
    // A first other character exists here, so the search from the back finds one too. For
    // "\r\nAB\r\n" the first is at 2 and the last at 3, giving 3 + 1 - 2 = 2 characters.
    const std::string_view strTrimmed = strBody.substr(nFirst, strBody.find_last_not_of("\r\n") + 1 - nFirst);
    // The sizes are compared first because this form of std::equal reads as many characters from
    // Signature as strTrimmed has.
    return strTrimmed.size() == MailboxFormat::Signature.size() &&
           std::equal(strTrimmed.begin(), strTrimmed.end(), MailboxFormat::Signature.begin(), [](char a, char b) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 can become; hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// These tie the sizes callers see to the tags themselves, so a changed tag stops the build until
// the constants follow.
static_assert(CMessageBlock::MarkerTrailSize == fmt::LineBreak.size() + fmt::HeaderStart.size());
static_assert(CMessageBlock::MarkerOffset == fmt::LineBreak.size());
static_assert(CMessageBlock::ClosingTagTailSize == std::max(fmt::NotesEnd.size(), fmt::AttachEnd.size()));

bool CMessageBlock::HasMarkerLead(std::string_view strBefore)
{
    return strBefore.ends_with(fmt::LineBreak);
}

bool CMessageBlock::HasMarkerTrail(std::string_view strBehind)
{
    // The first test also guards the substr, which would throw if strBehind were shorter than a
    // line break.
    return strBehind.starts_with(fmt::LineBreak) &&
           strBehind.substr(fmt::LineBreak.size()).starts_with(fmt::HeaderStart);
}

bool CMessageBlock::EndsWithClosingTag(std::string_view strBlockEnd)
{
    // A block without attachments ends in the Notes end tag, one with attachments in the last
    // attachment's end tag.
    return strBlockEnd.ends_with(fmt::NotesEnd) || strBlockEnd.ends_with(fmt::AttachEnd);
}

void CMessageBlock::AttachmentsOf(std::string_view strBlock, std::vector<std::string_view>* parrAttachments)
{
    parrAttachments->clear();
    const TagPair tags{fmt::AttachStart, fmt::AttachEnd};
    std::string_view strAttachment;
    // Each success moves nFrom behind an end tag, so the loop must come to an end.
    for (size_t nFrom = 0; FindBetween(strBlock, tags, nFrom, &strAttachment, &nFrom);)
        parrAttachments->push_back(strAttachment);
}

BlockTexts CMessageBlock::DecodeFrom(std::string_view strBlock)
{
    BlockTexts texts;
    DecodeInto(strBlock, &texts);
    return texts;
}

void CMessageBlock::DecodeInto(std::string_view strBlock, BlockTexts* pTexts)
{
    const CTagPositions tags(strBlock);
    for (auto [section, pstrText] :
         {std::pair{Section::Header, &pTexts->strHeader}, std::pair{Section::Body, &pTexts->strBody},
          std::pair{Section::Notes, &pTexts->strNotes}}) {
        // The same fallback as in SectionOf, so both routes give the same text for a missing
        // section.
        if (!tags.Section(strBlock, section, pstrText))
            *pstrText = strBlock;
    }
    // The encoder writes the stamp line inside the header tags, so it comes back as the end of
    // strHeader; encoding these texts again must not add it twice.
    pTexts->strStampLine = std::string_view();
    tags.Attachments(strBlock, &pTexts->arrAttachments);
}
