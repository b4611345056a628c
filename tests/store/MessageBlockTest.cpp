/*
 * Checks how CMessageBlock cuts a stored message block into its header, body, notes and
 * attachments, and how it writes such a block back. Tables of small texts go through the single
 * lookups and through DecodeFrom, so both ways of reading must give the same answer. Encoding is
 * compared with a block built by the MailboxFiles helper and is then decoded again. The last tests
 * judge bare byte strings: a signature body, and the bytes around a marker or at a block's end.
 * Found texts are views into the block, so a test keeps the block alive while it looks at them.
 */
#include "MailboxFiles.h"

#include "store/MailboxFormat.h"
#include "store/MessageBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using Section = CMessageBlock::Section;

namespace {

// A text written with the body's tags, turned into one with another
// section's tags.
std::string WithTagsOf(const std::string& strText, Section section)
{
    const char* pszName = section == Section::Header ? "header" : section == Section::Body ? "body" : "notes";
    std::string strOut;
    for (size_t i = 0; i < strText.size();) {
        // The name qv-body is seven characters long. The brackets and the backslash around it are
        // copied as they stand, so start and end tags are both turned. Near the end of the text
        // compare looks at fewer than seven characters and simply finds no match.
        if (strText.compare(i, 7, "qv-body") == 0) {
            strOut += "qv-"s + pszName;
            i += 7;
        } else {
            strOut += strText[i++];
        }
    }
    return strOut;
}

// The section rule: the first start tag and the first end tag, the whole
// text when either is missing, empty when the end tag comes first.
TEST(MessageBlock, EverySectionIsCutBetweenItsFirstTags)
{
    // Both columns are written with the body's tags. In the fourth row the first start tag pairs
    // with the only end tag, so the second start tag stays in the result as plain text. The row
    // with a zero byte needs the s suffix on both strings, as a plain literal would end at that
    // byte.
    struct {
        std::string strText;
        std::string strExpected;
    } arrCases[] = {
        {"head<qv-body>the body<\\qv-body>tail", "the body"},
        {"<qv-body><\\qv-body>", ""},
        {"<qv-body>a<\\qv-body><qv-body>b<\\qv-body>", "a"},
        {"<qv-body>a<qv-body>b<\\qv-body>", "a<qv-body>b"},
        {"<qv-body>no end tag", "<qv-body>no end tag"},
        {"no start tag<\\qv-body>", "no start tag<\\qv-body>"},
        {"<\\qv-body>end before start<qv-body>x", ""},
        {"<qv-body>\0\xFF\r\n<\\qv-body>"s, "\0\xFF\r\n"s},
        {"<<qv-body><<\\qv-body>>", "<"},
        {"", ""},
    };
    for (Section section : {Section::Header, Section::Body, Section::Notes}) {
        for (const auto& c : arrCases) {
            const std::string strText = WithTagsOf(c.strText, section);
            // The expected text is turned as well, because rows with a missing tag expect the
            // whole input back, tag included.
            const std::string strExpected = WithTagsOf(c.strExpected, section);
            // PrintToString escapes the zero and control bytes, so a failing row can be read in
            // the trace.
            SCOPED_TRACE(testing::PrintToString(strText));
            EXPECT_EQ(CMessageBlock::SectionOf(strText, section), strExpected);
            // A whole block decoded in one pass follows the same rule.
            const BlockTexts texts = CMessageBlock::DecodeFrom(strText);
            const std::string_view strDecoded = section == Section::Header ? texts.strHeader
                                                : section == Section::Body ? texts.strBody
                                                                           : texts.strNotes;
            EXPECT_EQ(strDecoded, strExpected);
        }
    }
}

TEST(MessageBlock, FindSectionTellsAMissingTagApartFromAnEmptySection)
{
    std::string_view strText = "untouched";
    EXPECT_FALSE(CMessageBlock::FindSection("<qv-notes>only a start", Section::Notes, &strText));
    // A missing tag leaves the caller's view as it was; the starting value would show a write.
    EXPECT_EQ(strText, "untouched");

    // The end tag stands before the start tag, so both are found and the section is empty. Its
    // text would begin behind the start tag, which is the block's last part: at offset 25, the
    // block's whole size.
    const std::string strBlock = "ab<\\qv-notes>cd<qv-notes>";
    ASSERT_TRUE(CMessageBlock::FindSection(strBlock, Section::Notes, &strText));
    EXPECT_TRUE(strText.empty());
    // Even an empty section says where its text would begin.
    EXPECT_EQ(strText.data(), strBlock.data() + strBlock.size());
}

TEST(MessageBlock, AttachmentsAreTakenInTurnUntilATagIsMissing)
{
    // In the row "end first" the first pair gives an empty attachment and the search goes on
    // behind the end tag, where x and a full pair remain, giving y. A start without an end adds
    // nothing here, whereas a section with a missing tag gives the whole text.
    struct {
        const char* pszName;
        std::string strBlock;
        std::vector<std::string> arrExpected;
    } arrCases[] = {
        {"none", "<qv-body>b<\\qv-body>", {}},
        {"two", "<qv-attach>a<\\qv-attach>\r\n<qv-attach>b<\\qv-attach>", {"a", "b"}},
        {"empty", "<qv-attach><\\qv-attach>", {""}},
        {"end first", "<\\qv-attach>x<qv-attach>y<\\qv-attach>", {"", "y"}},
        {"last unended", "<qv-attach>a<\\qv-attach><qv-attach>b", {"a"}},
        {"start inside", "<qv-attach>a<qv-attach>b<\\qv-attach>", {"a<qv-attach>b"}},
        {"stray end", "<\\qv-attach>", {}},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        // The old entry must be gone afterwards: the list is replaced, not added to.
        std::vector<std::string_view> arrFound = {"stale"};
        CMessageBlock::AttachmentsOf(c.strBlock, &arrFound);
        EXPECT_EQ(std::vector<std::string>(arrFound.begin(), arrFound.end()), c.arrExpected);
        const BlockTexts texts = CMessageBlock::DecodeFrom(c.strBlock);
        EXPECT_EQ(std::vector<std::string>(texts.arrAttachments.begin(), texts.arrAttachments.end()), c.arrExpected);
    }
}

TEST(MessageBlock, EncodingWritesTheLayoutAndDecodesBack)
{
    // The body holds foreign tags and a zero byte, neither of which may end it. The views in texts
    // point at this string, so it has to outlive them.
    const std::string strBody = "line one\r\n<html>not a tag of ours</html>\0tail"s;
    BlockTexts texts;
    texts.strHeader = "Subject: s";
    // The stamp line is written straight behind the header with nothing between, so it brings its
    // own line breaks.
    texts.strStampLine = "\r\nZVL-UIDL:ID\r\n\r\n";
    texts.strBody = strBody;
    texts.strNotes = "n";
    texts.arrAttachments = {"first", ""};

    // EncodeTo appends. The four bytes already there stay in front, which is why 4 is taken off
    // below.
    std::string strBlock = "kept";
    CMessageBlock::EncodeTo(texts, &strBlock);
    EXPECT_EQ(strBlock, "kept" + MailboxFiles::Block("Subject: s\r\nZVL-UIDL:ID\r\n\r\n", strBody, "n", {"first", ""}));
    EXPECT_EQ(CMessageBlock::EncodedSize(texts), strBlock.size() - 4);

    // The parts, written one after another, are the same bytes; the texts
    // are not copied into them.
    std::vector<std::string_view> arrParts = {"stale"};
    CMessageBlock::EncodeParts(texts, &arrParts);
    std::string strJoined;
    bool bBodyViewed = false;
    for (std::string_view strPart : arrParts) {
        // The second attachment is empty, yet no empty part may be listed for it.
        EXPECT_FALSE(strPart.empty());
        strJoined += strPart;
        // Equal addresses, not equal bytes, show that the body's part is a view of the caller's
        // string.
        bBodyViewed = bBodyViewed || strPart.data() == strBody.data();
    }
    EXPECT_EQ(strJoined, strBlock.substr(4));
    EXPECT_TRUE(bBodyViewed);

    // The view is made before substr is called. A substr of the string itself would be a
    // temporary, and the decoded views would point into freed memory.
    const BlockTexts decoded = CMessageBlock::DecodeFrom(std::string_view(strBlock).substr(4));
    EXPECT_EQ(decoded.strHeader, "Subject: s\r\nZVL-UIDL:ID\r\n\r\n");
    // Once written, the stamp line is part of the header text; decoding does not split it off
    // again.
    EXPECT_TRUE(decoded.strStampLine.empty());
    EXPECT_EQ(decoded.strBody, strBody);
    EXPECT_EQ(decoded.strNotes, "n");
    EXPECT_EQ(std::vector<std::string>(decoded.arrAttachments.begin(), decoded.arrAttachments.end()),
              (std::vector<std::string>{"first", ""}));
}

TEST(MessageBlock, OnlyTheSignatureBetweenLineBreaksIsTheSignatureBody)
{
    const std::string strSignature(MailboxFormat::Signature);
    // Only carriage returns and line feeds may surround the signature, in any mix and number. A
    // space, a letter in front, a digit behind or a lost first character makes it an ordinary
    // body.
    const struct {
        std::string strBody;
        bool bSignature;
    } cases[] = {
        {strSignature, true},
        {"\r\n\n" + strSignature + "\r\n\r", true},
        {strSignature + " ", false},
        {strSignature.substr(1), false},
        {strSignature + "1", false},
        {"", false},
        {"\r\n", false},
        {"x" + strSignature, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMessageBlock::IsSignatureBody(c.strBody), c.bSignature) << c.strBody;
}

// What a reader of a data file asks of the bytes around a marker and at a
// block's end, on blocks the codec wrote and on near misses.
TEST(MessageBlock, TheBytesAroundAMarkerAndAtABlocksEndAreJudgedByTheLayout)
{
    BlockTexts texts;
    texts.strHeader = "Subject: s";
    texts.strBody = "body";
    std::string strPlain;
    CMessageBlock::EncodeTo(texts, &strPlain);
    texts.arrAttachments = {"att"};
    std::string strAttached;
    CMessageBlock::EncodeTo(texts, &strAttached);
    EXPECT_EQ(strPlain.substr(CMessageBlock::MarkerOffset, MailboxFormat::MarkerSize), MailboxFormat::RecordMarker);
    // The trail starts at the first byte behind the marker, so its offset is the marker's own
    // offset plus its size.
    const size_t nBehindMarker = CMessageBlock::MarkerOffset + MailboxFormat::MarkerSize;

    // The plain block ends with the notes' end tag, the one with an attachment with the
    // attachment's. Both count as a closing tag.
    for (const std::string& strBlock : {strPlain, strAttached}) {
        EXPECT_TRUE(CMessageBlock::HasMarkerLead(strBlock.substr(0, 2)));
        EXPECT_TRUE(CMessageBlock::HasMarkerTrail(strBlock.substr(nBehindMarker)));
        // Exactly MarkerTrailSize bytes are enough to judge the trail, and ClosingTagTailSize
        // bytes the end, so a caller need not have the whole block at hand.
        EXPECT_TRUE(CMessageBlock::HasMarkerTrail(strBlock.substr(nBehindMarker, CMessageBlock::MarkerTrailSize)));
        EXPECT_TRUE(CMessageBlock::EndsWithClosingTag(strBlock));
        EXPECT_TRUE(
            CMessageBlock::EndsWithClosingTag(strBlock.substr(strBlock.size() - CMessageBlock::ClosingTagTailSize)));
        EXPECT_FALSE(CMessageBlock::EndsWithClosingTag(strBlock.substr(0, strBlock.size() - 1)));
    }

    // The lead is judged by the last bytes given, the trail by the first ones. So a line break
    // behind an x is a lead, while a line break followed by the header tag is a trail only. The
    // body's end tag closes no block, and one space behind a closing tag is enough to refuse it.
    const struct {
        std::string strBytes;
        bool bLead;
        bool bTrail;
        bool bClosing;
    } cases[] = {
        {"", false, false, false},
        {"\r", false, false, false},
        {"x\r\n", true, false, false},
        {"\n\r", false, false, false},
        {"\r\n<qv-header", false, false, false},
        {"\r\n<qv-header>", false, true, false},
        {"\r\n<qv-hedaer>", false, false, false},
        {"\n<qv-header>", false, false, false},
        {"<qv-header>", false, false, false},
        {"x<\\qv-notes>", false, false, true},
        {"<\\qv-attach>", false, false, true},
        {"<\\qv-body>", false, false, false},
        {"<\\qv-notes> ", false, false, false},
        {"<qv-notes>", false, false, false},
        {"<\\qv-notes", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strBytes);
        EXPECT_EQ(CMessageBlock::HasMarkerLead(c.strBytes), c.bLead);
        EXPECT_EQ(CMessageBlock::HasMarkerTrail(c.strBytes), c.bTrail);
        EXPECT_EQ(CMessageBlock::EndsWithClosingTag(c.strBytes), c.bClosing);
    }
}

} // namespace
