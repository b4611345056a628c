/*
 * Tests the rules behind the folder picker without any window: resolving typed text, deciding what
 * Open, Enter and an edit do, completing names, and finding or creating folders. The path-form
 * tests call static functions and need no disk, while the fixture's tests run against a real
 * folder tree whose root replaces {R}. Most are tables of typed text and expected outcome, read
 * relative to a shown folder. Decisions are only returned as values, so moving, asking and
 * creating are left to the caller.
 */
#include "folderpicker/FolderPathRules.h"

#include "FaultInjectionEnv.h"
#include "FolderTree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The longest name that is allowed and the shortest that is not.
const std::string Name30(30, 'n');
const std::string Name31(31, 'n');

// Repeats a string and not a char, because "é" takes two bytes in UTF-8.
std::string Repeat(const std::string& strUnit, int nTimes)
{
    std::string strResult;
    for (int i = 0; i < nTimes; ++i)
        strResult += strUnit;
    return strResult;
}

class FolderPathRulesTest : public testing::Test {
protected:
    // The folder that relative texts such as "Mail" are read against, with the final separator the
    // picker also shows.
    std::string Shown() const { return m_tree.Root() + "/"; }

    CFolderTree m_tree;
    // Uses the default environment; the test for a refused folder builds its own rules around a
    // fault-injecting one.
    CFolderPathRules m_rules{CEnv::Default()};
};

// --- Path forms, without the file system ------------------------------------

struct ResolveCase {
    std::string strText;
    // The folder on show when the text was typed; it may be empty, and "c" then resolves to "/c".
    std::string strShown;
    std::string strExpected;
};

// The work is done on the text alone, so none of these paths has to exist. Going up from "/" stays
// at "/", repeated separators collapse, even the leading pair of "//server/share", and the result
// has no final separator unless it is the root.
TEST(FolderPathFormsTest, TypedTextsResolveLexicallyAgainstTheShownFolder)
{
    const ResolveCase arrCases[] = {
        {"", "/a/b/", "/a/b"},
        {"c", "/a/b/", "/a/b/c"},
        {"c/", "/a/b/", "/a/b/c"},
        {"../c", "/a/b/", "/a/c"},
        {"./", "/a/b/", "/a/b"},
        {"..", "/", "/"},
        {"/x//y/./z/", "/a/", "/x/y/z"},
        {"//server/share", "/a/", "/server/share"},
        {"/", "/a/", "/"},
        {"c", "", "/c"},
    };
    for (const ResolveCase& c : arrCases) {
        SCOPED_TRACE("text \"" + c.strText + "\" in " + c.strShown);
        EXPECT_EQ(CFolderPathRules::Resolve(c.strText, c.strShown), c.strExpected);
    }
}

TEST(FolderPathFormsTest, ParentsChainsAndTrailingSeparators)
{
    EXPECT_EQ(CFolderPathRules::ParentFolder("/a/b"), "/a");
    EXPECT_EQ(CFolderPathRules::ParentFolder("/a/b/"), "/a");
    EXPECT_EQ(CFolderPathRules::ParentFolder("/a"), "/");
    // The root is its own parent, so a loop that walks upwards has to stop there and cannot wait
    // for an empty path.
    EXPECT_EQ(CFolderPathRules::ParentFolder("/"), "/");

    EXPECT_EQ(CFolderPathRules::FolderChain("/"), std::vector<std::string>{"/"});
    // The chain runs from the root down to the folder itself, and the final separator adds no
    // extra entry.
    EXPECT_EQ(CFolderPathRules::FolderChain("/a/b c/d/"), (std::vector<std::string>{"/", "/a", "/a/b c", "/a/b c/d"}));

    EXPECT_EQ(CFolderPathRules::WithTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(CFolderPathRules::WithTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(CFolderPathRules::WithTrailingSeparator("/"), "/");
    // Empty text stays empty; adding a separator would turn "no folder" into the root.
    EXPECT_EQ(CFolderPathRules::WithTrailingSeparator(""), "");
}

struct LandedCase {
    std::string strTyped;
    // The shown folder after the move, always with its final separator in these cases.
    std::string strNow;
    bool bLanded;
};

// A missing final separator and a difference in case are both forgiven. The empty text and those
// starting with a dot count as landed too, so they give way to the new path. "a/" does not, which
// fits the picker leaving a typed "Attic/" in its box.
TEST(FolderPathFormsTest, AMoveKeepsTheNewTextOnlyWhenItIsWhatWasTyped)
{
    const LandedCase arrCases[] = {
        {"", "/x/", true},
        {"./a", "/x/a/", true},
        {"../", "/", true},
        {"/x/a", "/x/a/", true},
        {"/x/a/", "/x/a/", true},
        {"/X/A/", "/x/a/", true},
        // The list did not go where the text says: the typed text comes back.
        {"a/", "/x/a/", false},
        {"/x/b/../a/", "/x/a/", false},
        {"/x/a/b", "/x/a/", false},
    };
    for (const LandedCase& c : arrCases) {
        SCOPED_TRACE("typed \"" + c.strTyped + "\", now \"" + c.strNow + "\"");
        EXPECT_EQ(CFolderPathRules::LandedWhereTyped(c.strTyped, c.strNow), c.bLanded);
    }
}

struct NameCase {
    std::string strText;
    bool bAllowed;
};

// Only the part after the last separator is measured, with blanks trimmed from both ends: two
// spaces, 30 letters, a space and a tab pass. A longer part further up does not matter, and
// nothing after the last separator passes as well.
TEST(FolderPathFormsTest, ANewFolderNameMayHaveAtMostThirtyCharacters)
{
    const NameCase arrCases[] = {
        {"/backup/" + Name30, true},
        {"/backup/" + Name31, false},
        {"/backup/  " + Name30 + " \t", true},
        {"/backup/ " + Name31 + " ", false},
        // Characters count, not bytes: each "é" is two bytes.
        {"/backup/" + Repeat("é", 30), true},
        {"/backup/" + Repeat("é", 31), false},
        {"/a" + Name31 + "/short", true},
        {"/backup/", true},
        // A bare name is not checked.
        {Name31, true},
    };
    for (const NameCase& c : arrCases) {
        SCOPED_TRACE("\"" + c.strText + "\"");
        EXPECT_EQ(CFolderPathRules::IsNewFolderNameAllowed(c.strText), c.bAllowed);
    }
}

// --- Open ----------------------------------------------------------------------

struct OpenCase {
    std::string strText;
    OpenVerdict verdict;
    // The text the decision carries on with. A final separator is cut from "{R}/Mail/" but kept
    // where it is the whole point, as in "/", "//" and "C:/"; relative text stays relative.
    std::string strGoesOnWith;
    // Empty for an accepted folder, since there is nothing to tell the user.
    std::string strMessage;
};

// The form of the text is judged as well as the disk: a server or a bare share is refused
// outright, but "//server/share/folder" is merely a missing folder and gets the question. The
// 31-character name gets the question too, so its length is not part of this decision.
TEST_F(FolderPathRulesTest, OpenAcceptsFoldersAndRefusesEverythingElseWithItsMessage)
{
    const std::string strAsk = "\nThis folder does not exist.\n\nDo you want to create it?";
    const OpenCase arrCases[] = {
        {"", OpenVerdict::Accept, "", ""},
        {"/", OpenVerdict::Accept, "/", ""},
        {"{R}/Mail", OpenVerdict::Accept, "{R}/Mail", ""},
        {"{R}/Mail/", OpenVerdict::Accept, "{R}/Mail", ""},
        {"Mail", OpenVerdict::Accept, "Mail", ""},
        {"..", OpenVerdict::Accept, "..", ""},
        {"{R}/linked/", OpenVerdict::Accept, "{R}/linked", ""},
        // Drive letters name no drive here.
        {"C:", OpenVerdict::DriveInvalid, "C:", "C:\nThe drive is invalid."},
        {"C:/", OpenVerdict::DriveInvalid, "C:/", "C:/\nThe drive is invalid."},
        {"C:\\", OpenVerdict::DriveInvalid, "C:\\", "C:\\\nThe drive is invalid."},
        {"c:/Backup/", OpenVerdict::DriveInvalid, "c:/Backup", "c:/Backup\nThe drive is invalid."},
        // Network forms that reach no folder below a share.
        {"//", OpenVerdict::NotValidFolder, "//", "//\nThis is not a valid folder."},
        {"//server", OpenVerdict::NotValidFolder, "//server", "//server\nThis is not a valid folder."},
        {"//server/share/", OpenVerdict::NotValidFolder, "//server/share",
         "//server/share\nThis is not a valid folder."},
        {"//server/share/folder", OpenVerdict::AskCreate, "//server/share/folder", "//server/share/folder" + strAsk},
        // A file, with or without a separator after it.
        {"{R}/report.txt", OpenVerdict::FileNotDirectory, "{R}/report.txt",
         "{R}/report.txt\nThis is a file not a directory."},
        {"{R}/report.txt/", OpenVerdict::FileNotDirectory, "{R}/report.txt",
         "{R}/report.txt\nThis is a file not a directory."},
        {"report.txt", OpenVerdict::FileNotDirectory, "report.txt", "report.txt\nThis is a file not a directory."},
        // Missing folders are offered for creation.
        {"{R}/New Folder/", OpenVerdict::AskCreate, "{R}/New Folder", "{R}/New Folder" + strAsk},
        {"Ne", OpenVerdict::AskCreate, "Ne", "Ne" + strAsk},
        {"{R}/" + Name31, OpenVerdict::AskCreate, "{R}/" + Name31, "{R}/" + Name31 + strAsk},
    };
    for (const OpenCase& c : arrCases) {
        const std::string strText = m_tree.Expand(c.strText);
        SCOPED_TRACE("\"" + strText + "\"");
        // The folder passed in matters for relative texts: "Mail" and "report.txt" are found only
        // because they are looked up below the tree's root.
        const OpenDecision decision = m_rules.DecideOpen(strText, Shown());
        EXPECT_EQ(decision.verdict, c.verdict);
        EXPECT_EQ(decision.strText, m_tree.Expand(c.strGoesOnWith));
        // MessageText works from the decision alone, so its text shows the path already without
        // the final separator.
        EXPECT_EQ(CFolderPathRules::MessageText(decision), m_tree.Expand(c.strMessage));
    }
}

// --- Enter and edits --------------------------------------------------------

struct EnterCase {
    std::string strText;
    EnterAction action;
    // Like Open's text, this has lost its final separator except for bare roots and drives.
    std::string strMovesTo;
};

// Enter is more lenient than Open. A file is moved to and tidied instead of being refused,
// "//server" moves without a message, and "//server/share" is offered for creation where Open
// calls it invalid.
TEST_F(FolderPathRulesTest, EnterMovesAtOnceTidiesOrAsksAndNeverChecksTheNameLength)
{
    const EnterCase arrCases[] = {
        {"", EnterAction::Move, ""},
        {"/", EnterAction::Move, "/"},
        {"//", EnterAction::Move, "//"},
        {"//server", EnterAction::Move, "//server"},
        {"//server/", EnterAction::Move, "//server"},
        {"C:", EnterAction::Move, "C:"},
        {"C:/", EnterAction::Move, "C:/"},
        {"C:\\", EnterAction::Move, "C:\\"},
        {"{R}/Mail/", EnterAction::MoveAndTidy, "{R}/Mail"},
        {"Mail", EnterAction::MoveAndTidy, "Mail"},
        {"{R}/report.txt", EnterAction::MoveAndTidy, "{R}/report.txt"},
        // A drive that fails its check is moved to without a question.
        {"C:/Backup", EnterAction::MoveAndTidy, "C:/Backup"},
        {"{R}/New/", EnterAction::AskCreate, "{R}/New"},
        {"//server/share", EnterAction::AskCreate, "//server/share"},
        {"{R}/" + Name31, EnterAction::AskCreate, "{R}/" + Name31},
    };
    for (const EnterCase& c : arrCases) {
        const std::string strText = m_tree.Expand(c.strText);
        SCOPED_TRACE("\"" + strText + "\"");
        const EnterDecision decision = m_rules.DecideEnter(strText, Shown());
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.strText, m_tree.Expand(c.strMovesTo));
    }
}

struct EditCase {
    std::string strText;
    // Nothing leaves list and box alone, Move shows the folder, and Complete means that the text
    // does not end with a separator and may be a name in progress.
    EditAction action;
};

// "C:" goes to completion while "C:/" and "C:\\" do nothing, so either kind of slash ends a name.
// Missing folders and files followed by a separator are ignored silently, because the user may
// still be typing.
TEST_F(FolderPathRulesTest, AnEditMovesTheListOnlyToAnExistingFolderEndingWithASeparator)
{
    const EditCase arrCases[] = {
        {"//", EditAction::Nothing},
        {"/", EditAction::Move},
        {"C:/", EditAction::Nothing},
        {"C:\\", EditAction::Nothing},
        {"{R}/Mail/", EditAction::Move},
        {"Mail/", EditAction::Move},
        {"{R}/linked/", EditAction::Move},
        {"{R}/Gone/", EditAction::Nothing},
        {"{R}/report.txt/", EditAction::Nothing},
        {"{R}/Ma", EditAction::Complete},
        {"{R}/Mail", EditAction::Complete},
        {"C:", EditAction::Complete},
        {"", EditAction::Complete},
    };
    for (const EditCase& c : arrCases) {
        const std::string strText = m_tree.Expand(c.strText);
        SCOPED_TRACE("\"" + strText + "\"");
        EXPECT_EQ(m_rules.DecideAfterEdit(strText, Shown()), c.action);
    }
}

// --- Completion ---------------------------------------------------------------

struct CompletionCase {
    std::string strText;
    // No value means that there is nothing to complete, while an empty string means that the one
    // matching folder is already typed in full.
    std::optional<std::string> strSuffix;
};

// Exactly one folder must match: "{R}/A" fits both Archive and Attic and gets nothing, and
// "{R}/rep" fits only a file. Hidden folders take part once the dot is typed, as ".h" shows.
// Matching respects case, so "i" does not find INBOX.
TEST_F(FolderPathRulesTest, CompletionAddsTheRestOfTheOneFolderTheTextBegins)
{
    const CompletionCase arrCases[] = {
        {"{R}/Arc", "hive"},
        {"Arc", "hive"},
        {"{R}/Mail/../Arc", "hive"},
        {"{R}/li", "nked"},
        {"{R}/Ü", "ber"},
        {"{R}/.h", "idden"},
        {"{R}/Mail/Se", "nt Items"},
        // The file Drafts.txt begins the same way but is no folder.
        {"{R}/Mail/Dr", "afts"},
        {"{R}/Mail/INBOX", ""},
        // An all-capitals name is completed as it is on the disk, whatever
        // the case of the last typed letter: another case would name
        // another folder.
        {"{R}/Mail/I", "NBOX"},
        {"{R}/Mail/IN", "BOX"},
        {"{R}/Mail/i", std::nullopt},
        {"{R}/Mail/In", std::nullopt},
        {"{R}/A", std::nullopt},
        {"{R}/Mail/X", std::nullopt},
        {"{R}/rep", std::nullopt},
        {"{R}/Gone/x", std::nullopt},
        // Hidden folders and files do not count for an empty last part.
        {"{R}/only/", "Child"},
    };
    for (const CompletionCase& c : arrCases) {
        const std::string strText = m_tree.Expand(c.strText);
        SCOPED_TRACE("\"" + strText + "\"");
        EXPECT_EQ(m_rules.CompletionSuffix(strText, Shown()), c.strSuffix);
    }
}

// --- Starting folder and creation ------------------------------------------

struct StartCase {
    std::string strInitial;
    // Empty when the text is empty or relative, which leaves the choice to the caller; the picker
    // opens the home folder for an empty initial path.
    std::string strStart;
};

// Missing parts are dropped from the end until a folder is found, so "{R}/Gone/Deeper/" ends at
// {R}. A file is treated the same way and gives the folder that holds it.
TEST_F(FolderPathRulesTest, TheStartingFolderIsTheNearestExistingOne)
{
    const StartCase arrCases[] = {
        {"{R}/Mail", "{R}/Mail"},
        {"{R}/Mail/", "{R}/Mail"},
        {"{R}/Mail/../Archive", "{R}/Archive"},
        {"{R}/Gone/Deeper/", "{R}"},
        {"{R}/report.txt", "{R}"},
        {"", ""},
        {"Mail", ""},
    };
    for (const StartCase& c : arrCases) {
        SCOPED_TRACE("\"" + c.strInitial + "\"");
        EXPECT_EQ(m_rules.StartingFolder(m_tree.Expand(c.strInitial)), m_tree.Expand(c.strStart));
    }
}

TEST_F(FolderPathRulesTest, CreatingAFolderMakesTheMissingFoldersAboveIt)
{
    EXPECT_TRUE(m_rules.CreateFolder(m_tree.Path("New/Sub/Deeper")).IsOk());
    EXPECT_TRUE(m_rules.IsExistingFolder(m_tree.Path("New/Sub/Deeper")));
    // Creating a folder that already exists succeeds and keeps its contents, which is why INBOX is
    // looked for afterwards.
    EXPECT_TRUE(m_rules.CreateFolder(m_tree.Path("Mail")).IsOk());
    EXPECT_TRUE(m_rules.IsExistingFolder(m_tree.Path("Mail/INBOX")));
}

TEST_F(FolderPathRulesTest, AFileInTheWayStopsCreationAndIsNamedInTheMessage)
{
    const CStatus status = m_rules.CreateFolder(m_tree.Path("report.txt/Sub"));
    EXPECT_EQ(status.GetCause(), FileErrorCause::BadPath);
    // The status names the part that blocked the creation, report.txt, and not the full path that
    // was asked for.
    EXPECT_EQ(status.GetPath(), m_tree.Path("report.txt"));
    // The first line repeats the text given by the caller, while the last line uses the path from
    // the status, so the two can differ.
    EXPECT_EQ(
        CFolderPathRules::CreateFailedText("report.txt/Sub", status),
        m_tree.Expand("report.txt/Sub\nThe folder could not be created.\n{R}/report.txt contains an invalid path."));
    // A relative path is refused with the same cause and is not resolved against the working
    // directory.
    EXPECT_EQ(m_rules.CreateFolder("relative/Sub").GetCause(), FileErrorCause::BadPath);
}

TEST_F(FolderPathRulesTest, ARefusedFolderStopsCreationWithTheSystemsReason)
{
    // Declared before the rules, which get its address, so that it outlives them.
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule({.strCall = "CreateDirectory", .pfnPath = FaultPathEndsWith("/Locked"), .nErrno = EACCES});
    const CFolderPathRules rules(&env);
    // Folders are made from the top down: Open succeeds, Locked is refused, and Inner is never
    // reached.
    const CStatus status = rules.CreateFolder(m_tree.Path("Open/Locked/Inner"));
    EXPECT_EQ(status.GetCause(), FileErrorCause::AccessDenied);
    EXPECT_EQ(status.GetPath(), m_tree.Path("Open/Locked"));
    // Folders made before the failure are not removed again, so a failed call can leave part of
    // the path behind.
    EXPECT_TRUE(rules.IsExistingFolder(m_tree.Path("Open")));
    EXPECT_FALSE(rules.IsExistingFolder(m_tree.Path("Open/Locked")));
    EXPECT_EQ(
        CFolderPathRules::CreateFailedText("Open/Locked/Inner", status),
        m_tree.Expand("Open/Locked/Inner\nThe folder could not be created.\nAccess to {R}/Open/Locked was denied."));
}

} // namespace
