#include "store/MessageBlock.h"

#include "store/MailboxFormat.h"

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
    case CMessageBlock::Section::Notes:
        break;
    }
    return {fmt::NotesStart, fmt::NotesEnd};
}

// The text between the first strStart and the first strEnd at or after
// nFrom; false when either is missing. *pnNext is where the end tag ends.
bool FindBetween(std::string_view strText, TagPair tags, size_t nFrom, std::string_view* pstrBetween,
                 size_t* pnNext)
{
    const size_t nStart = strText.find(tags.strStart, nFrom);
    const size_t nEnd = strText.find(tags.strEnd, nFrom);
    if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
        return false;
    const size_t nText = nStart + tags.strStart.size();
    *pstrBetween = nEnd < nText ? std::string_view() : strText.substr(nText, nEnd - nText);
    *pnNext = nEnd + tags.strEnd.size();
    return true;
}

// The block's parts in file order, each handed to fn; the one statement of
// the block layout.
template <class Fn>
void ForEachPart(const BlockTexts& texts, Fn fn)
{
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

void CMessageBlock::EncodeTo(const BlockTexts& texts, std::string* pstrOut)
{
    pstrOut->reserve(pstrOut->size() + static_cast<size_t>(EncodedSize(texts)));
    ForEachPart(texts, [pstrOut](std::string_view strPart) { pstrOut->append(strPart); });
}

bool CMessageBlock::FindSection(std::string_view strBlock, Section section, std::string_view* pstrText)
{
    size_t nNext = 0;
    return FindBetween(strBlock, TagsOf(section), 0, pstrText, &nNext);
}

std::string_view CMessageBlock::SectionOf(std::string_view strBlock, Section section)
{
    std::string_view strText = strBlock;
    FindSection(strBlock, section, &strText);
    return strText;
}

void CMessageBlock::AttachmentsOf(std::string_view strBlock, std::vector<std::string_view>* parrAttachments)
{
    parrAttachments->clear();
    const TagPair tags{fmt::AttachStart, fmt::AttachEnd};
    std::string_view strAttachment;
    for (size_t nFrom = 0; FindBetween(strBlock, tags, nFrom, &strAttachment, &nFrom);)
        parrAttachments->push_back(strAttachment);
}

BlockTexts CMessageBlock::DecodeFrom(std::string_view strBlock)
{
    BlockTexts texts;
    texts.strHeader = SectionOf(strBlock, Section::Header);
    texts.strBody = SectionOf(strBlock, Section::Body);
    texts.strNotes = SectionOf(strBlock, Section::Notes);
    AttachmentsOf(strBlock, &texts.arrAttachments);
    return texts;
}
