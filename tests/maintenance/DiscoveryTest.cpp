/*
 * Builds small mail folders in a temporary directory, runs mailbox discovery over them and
 * compares what comes back with text written out in the test. Discovery is checked in two forms: a
 * tree model filled with items plus tables from item handle to path and name, and a plain tree of
 * nodes. Helpers turn either form into indented lines, so one comparison covers names, nesting and
 * marks together. Where a test needs a failed call, a count of calls or an odd listing order, it
 * hands discovery a wrapped environment instead of the default one.
 */
#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MemoryTreeModel.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tells folders apart by their image alone. The root has ImageRoot and so is no folder here, which
// is why it is described as "Zarvell" without a slash.
bool IsFolderItem(const MemoryTreeItem& item)
{
    return item.nImage == ImageFolder;
}

// The tree as indented lines, siblings in a fixed order (folders, then
// mailboxes, each by name) so that the file system's listing order does not
// matter. Folders end with "/"; marked mailboxes end with " *".
void Describe(const CMemoryTreeModel& tree, TreeItemId parent, int nDepth, std::vector<std::string>* pLines)
{
    // With NoTreeItem as parent this gives the top-level items, so anything inserted beside the
    // root by mistake shows up in the lines too.
    std::vector<TreeItemId> arrChildren = tree.GetChildren(parent);
    // Unlike kinds are settled first and names only decide between equals: the folder "Two" comes
    // before the mailbox "Inbox" although its name sorts later. Since this hides the order the
    // scan produced, the tests about order look at the handles or at the data nodes instead.
    std::sort(arrChildren.begin(), arrChildren.end(), [&](TreeItemId a, TreeItemId b) {
        const MemoryTreeItem* pA = tree.GetItem(a);
        const MemoryTreeItem* pB = tree.GetItem(b);
        if (IsFolderItem(*pA) != IsFolderItem(*pB))
            return IsFolderItem(*pA);
        return pA->strText < pB->strText;
    });
    for (TreeItemId child : arrChildren) {
        const MemoryTreeItem* pItem = tree.GetItem(child);
        std::string strLine(static_cast<size_t>(nDepth) * 2, ' ');
        strLine += pItem->strText;
        if (IsFolderItem(*pItem))
            strLine += "/";
        if (pItem->bChecked)
            strLine += " *";
        pLines->push_back(strLine);
        Describe(tree, child, nDepth + 1, pLines);
    }
}

// Starts at depth 0 above the root, so "Zarvell" has no indent and a mailbox in a folder directly
// below it has four spaces.
std::vector<std::string> Describe(const CMemoryTreeModel& tree)
{
    std::vector<std::string> arrLines;
    Describe(tree, NoTreeItem, 0, &arrLines);
    return arrLines;
}

// Scan keeps its result in m_tables, and Tables and Item read the last one. A test that calls
// FillMailboxTree itself has to assign m_tables first, or Tables would describe an earlier scan.
class DiscoveryTest : public testing::Test {
protected:
    // Ends with the separator, as the folder paths from discovery do. Tables cuts exactly this
    // prefix off, so without the slash the relative paths would begin with one.
    std::string WorkDir() const { return m_dir.Root() + "/"; }

    // Makes the pair of files of one mailbox; strBase may name folders that do not exist yet. The
    // default of 100 bytes is far below the compaction threshold.
    void Mailbox(const std::string& strBase, uint64_t nDataSize = 100)
    {
        m_dir.WriteFile(strBase + ".qoc", "index");
        m_dir.WriteFile(strBase + ".qbx", "");
        // Sets the length without writing the bytes, so on file systems with sparse files even the
        // case of 5000000000 bytes takes hardly any space or time.
        fs::resize_file(m_dir.Path(strBase + ".qbx"), nDataSize);
    }

    void Scan(int nOption = OptionBackup) { m_tables = m_discovery.FillMailboxTree(m_tree, WorkDir(), nOption); }

    // The tables as base path (relative to the working directory) -> name.
    std::map<std::string, std::string> Tables() const
    {
        std::map<std::string, std::string> mapTables;
        for (const auto& [item, strPath] : m_tables.mapItemPath) {
            // A handle without a name fails the test, but EXPECT does not stop it, so the end
            // iterator is tested again below before it is read.
            auto itName = m_tables.mapItemName.find(item);
            EXPECT_NE(itName, m_tables.mapItemName.end());
            // rfind with start 0 can only match at the beginning, so this is a test for the
            // prefix. It matters because the next line cuts off that many characters without
            // looking at them.
            EXPECT_EQ(strPath.rfind(WorkDir(), 0), 0u) << strPath;
            mapTables[strPath.substr(WorkDir().size())] = itName == m_tables.mapItemName.end() ? "" : itName->second;
        }
        // The loop shows that each path has a name. Equal sizes add the other direction: no name
        // is left without a path.
        EXPECT_EQ(m_tables.mapItemName.size(), m_tables.mapItemPath.size());
        return mapTables;
    }

    // Puts the root's text in front, so Item({}) is the root itself and Item({"Mail", "Sent"})
    // looks for Zarvell, Mail, Sent.
    TreeItemId Item(const std::vector<std::string>& arrPath) const
    {
        std::vector<std::string> arrFull{RootItemText};
        arrFull.insert(arrFull.end(), arrPath.begin(), arrPath.end());
        return m_tree.FindItem(arrFull);
    }

    CTempDir m_dir;
    CMemoryTreeModel m_tree;
    CMailboxDiscovery m_discovery{CEnv::Default()};
    MailboxTables m_tables;
};

} // namespace

// The index file decides what is a mailbox: Outbox has no data file and still counts, Orphan has
// only data and does not. The extension must be exactly ".qoc" at the end, and only that is cut
// off, so "2019.q1.qoc" gives the name "2019.q1". Files that are no mailbox are not shown, but a
// visible one keeps its folder in the tree, as with Plain.
TEST_F(DiscoveryTest, BuildsTheTreeAndTablesOfAnInstallation)
{
    Mailbox("Inbox");
    m_dir.WriteFile("Outbox.qoc", "index without data file");
    m_dir.WriteFile("Orphan.qbx", "data without index file");
    m_dir.WriteFile("Shouting.QOC", "upper-case extension");
    m_dir.WriteFile("Backup.qoc.old", "not an index");
    Mailbox("Mail/Sent");
    Mailbox("Mail/Archive/2019.q1");
    m_dir.WriteFile("Mail/Archive/notes.txt", "a visible file");
    Mailbox("Two/Inbox");
    m_dir.WriteFile("Plain/readme.txt", "shown, but holds no mailbox");
    m_dir.MakeDir("Empty");
    m_dir.MakeDir("Mail/Empty");
    m_dir.WriteFile("Hidden/.state", "only hidden files");
    // A folder is shown when it directly holds something, so Deeper appears because of Deepest,
    // while Deepest itself is empty and left out. The check does not ask whether a mailbox lies
    // further down.
    m_dir.MakeDir("Nest/Deeper/Deepest");

    Scan();

    EXPECT_EQ(Describe(m_tree), (std::vector<std::string>{
                                    "Zarvell",
                                    "  Mail/",
                                    "    Archive/",
                                    "      2019.q1",
                                    "    Sent",
                                    "  Nest/",
                                    "    Deeper/",
                                    "  Plain/",
                                    "  Two/",
                                    "    Inbox",
                                    "  Inbox",
                                    "  Outbox",
                                }));
    // Keyed by path, because names repeat: there are two mailboxes called Inbox. Folders have no
    // entry here.
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{
                            {"Inbox", "Inbox"},
                            {"Outbox", "Outbox"},
                            {"Mail/Sent", "Sent"},
                            {"Mail/Archive/2019.q1", "2019.q1"},
                            {"Two/Inbox", "Inbox"},
                        }));
    EXPECT_EQ(m_tables.strWorkingDir, WorkDir());
}

// Uses the compact option, the one that can mark mailboxes, with files of 100 bytes, so the plain
// look is checked where a mark would have been possible.
TEST_F(DiscoveryTest, ItemsLookAsTheirKindDemands)
{
    Mailbox("Mail/Sent");
    Mailbox("Inbox");
    Scan(OptionCompact);

    const MemoryTreeItem* pRoot = m_tree.GetItem(Item({}));
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(m_tree.GetChildren(NoTreeItem).size(), 1u);
    EXPECT_EQ(pRoot->nImage, ImageRoot);
    EXPECT_EQ(pRoot->nSelectedImage, ImageRoot);
    EXPECT_FALSE(pRoot->bChecked);
    EXPECT_TRUE(pRoot->bExpanded);

    const MemoryTreeItem* pFolder = m_tree.GetItem(Item({"Mail"}));
    ASSERT_NE(pFolder, nullptr);
    EXPECT_EQ(pFolder->nImage, ImageFolder);
    EXPECT_EQ(pFolder->nSelectedImage, ImageFolderSelected);
    EXPECT_TRUE(pFolder->bColorSet);
    EXPECT_EQ(pFolder->dwColor, TreeColorBlack);
    EXPECT_FALSE(pFolder->bBold);
    EXPECT_FALSE(pFolder->bChecked);
    EXPECT_TRUE(pFolder->bExpanded);

    for (TreeItemId item : {Item({"Inbox"}), Item({"Mail", "Sent"})}) {
        const MemoryTreeItem* pMailbox = m_tree.GetItem(item);
        ASSERT_NE(pMailbox, nullptr);
        EXPECT_EQ(pMailbox->nImage, ImageMailbox);
        EXPECT_EQ(pMailbox->nSelectedImage, ImageMailboxSelected);
        EXPECT_TRUE(pMailbox->bColorSet);
        EXPECT_EQ(pMailbox->dwColor, TreeColorBlack);
        EXPECT_FALSE(pMailbox->bBold);
        EXPECT_FALSE(pMailbox->bChecked);
        EXPECT_FALSE(pMailbox->bEnsuredVisible);
    }
}

// Four names with three mailboxes each, one at the top, one in a folder and one in that folder's
// subfolder G, make the 12 entries counted at the end.
TEST_F(DiscoveryTest, FoldersComeBeforeMailboxesOnEveryLevelAndHandlesFollowTreeOrder)
{
    for (const char* pszName : {"a", "b", "c", "d"}) {
        Mailbox(pszName);
        Mailbox(std::string("F") + pszName + "/m");
        Mailbox(std::string("F") + pszName + "/G/m");
    }
    Scan();

    for (TreeItemId item : m_tree.GetTreeOrder()) {
        bool bSeenMailbox = false;
        for (TreeItemId child : m_tree.GetChildren(item)) {
            bool bFolder = IsFolderItem(*m_tree.GetItem(child));
            EXPECT_FALSE(bFolder && bSeenMailbox) << "folder after a mailbox below " << m_tree.GetItem(item)->strText;
            // Once a mailbox has been seen the flag stays set for the rest of this level, so a
            // single later folder fails the check above.
            bSeenMailbox = bSeenMailbox || !bFolder;
        }
    }
    // Rising handles in tree order mean that going through the items by ascending handle visits
    // them just as the tree shows them.
    std::vector<TreeItemId> arrOrder = m_tree.GetTreeOrder();
    EXPECT_TRUE(std::is_sorted(arrOrder.begin(), arrOrder.end()));
    EXPECT_EQ(m_tables.mapItemPath.size(), 12u);
}

struct ThresholdCase {
    uint64_t nSize;
    int nOption;
    bool bMarked;
    // GoogleTest finds this through the argument's type and uses it to name the case in a failure;
    // without it the struct would be printed as raw bytes.
    friend void PrintTo(const ThresholdCase& c, std::ostream* pOut)
    {
        *pOut << c.nSize << " bytes, option " << c.nOption;
    }
};

// DiscoveryTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class DiscoveryThresholdTest : public DiscoveryTest, public testing::WithParamInterface<ThresholdCase> {};

// A mark is four things that must change together: the check, bold text, red colour and the item
// being scrolled into view. The mailbox is in the tables whether it is marked or not, since the
// user may still choose it.
TEST_P(DiscoveryThresholdTest, OnlyCompactMarksMailboxesOverTheThreshold)
{
    const ThresholdCase& c = GetParam();
    Mailbox("Mail/Big", c.nSize);
    Scan(c.nOption);

    TreeItemId item = Item({"Mail", "Big"});
    const MemoryTreeItem* pItem = m_tree.GetItem(item);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->bChecked, c.bMarked);
    EXPECT_EQ(pItem->bBold, c.bMarked);
    EXPECT_EQ(pItem->dwColor, c.bMarked ? TreeColorRed : TreeColorBlack);
    EXPECT_EQ(pItem->bEnsuredVisible, c.bMarked);
    EXPECT_EQ(m_tables.mapItemPath.count(item), 1u);
}

// The limit itself is not over the limit: 47185920 bytes stay unmarked and one byte more is
// marked. The same 47185921 bytes stay unmarked with the three other options, so size alone does
// not mark a mailbox.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DiscoveryThresholdTest,
    testing::Values(ThresholdCase{47185920, OptionCompact, false}, ThresholdCase{47185921, OptionCompact, true},
                    ThresholdCase{5000000000ull, OptionCompact, true}, ThresholdCase{47185921, OptionBackup, false},
                    ThresholdCase{47185921, OptionRepair, false}, ThresholdCase{47185921, OptionCleanBackup, false}));

// The names are compared whole and without regard to case, so Temporary and MyTemp are ordinary
// folders. Mail stays in the tree with nothing below it: its skipped subfolders still count as
// content when it is decided whether to show it.
TEST_F(DiscoveryTest, SkippedFoldersAreNeitherShownNorEnteredInAnyLetterCase)
{
    for (const char* pszName :
         {"Temp", "TEMP", "temp", "Tmp2123", "TMP2123", "Attachments", "attachments", "samples", "SAMPLES"}) {
        Mailbox(std::string(pszName) + "/Hidden");
        Mailbox(std::string("Mail/") + pszName + "/Hidden");
    }
    Mailbox("Temporary/Shown");
    Mailbox("MyTemp/Shown");

    Scan();

    EXPECT_EQ(Describe(m_tree), (std::vector<std::string>{
                                    "Zarvell",
                                    "  Mail/",
                                    "  MyTemp/",
                                    "    Shown",
                                    "  Temporary/",
                                    "    Shown",
                                }));
    EXPECT_EQ(Tables().size(), 2u);
}

// Being shown and being processed are separate: the item is in the tree but has no table entry.
// Unlike the skipped folders, this name is compared with its letter case, so "repair_mailbox" is a
// mailbox like any other.
TEST_F(DiscoveryTest, TheTemporaryMailboxIsShownButNeverProcessed)
{
    Mailbox("Mail/Repair_Mailbox", CompactionThreshold + 1);
    Mailbox("Mail/repair_mailbox");
    Scan(OptionCompact);

    TreeItemId temp = Item({"Mail", "Repair_Mailbox"});
    ASSERT_NE(temp, NoTreeItem);
    EXPECT_EQ(m_tables.mapItemPath.count(temp), 0u);
    EXPECT_EQ(m_tables.mapItemName.count(temp), 0u);
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{{"Mail/repair_mailbox", "repair_mailbox"}}));
}

// Loop and Up point back to the working directory, so following them would lead into the same
// folders again and again. A link does not count as content either: Only holds nothing but one and
// is not shown. LinkedIndex.qoc has the right ending but leads to a folder, so it is no mailbox.
TEST_F(DiscoveryTest, LinksToFoldersAreNeverFollowed)
{
    Mailbox("Mail/Sent");
    fs::create_directory_symlink(m_dir.Root(), m_dir.Path("Mail/Loop"));
    fs::create_directory_symlink(m_dir.Path("Mail"), m_dir.Path("MailLink"));
    m_dir.MakeDir("Only");
    fs::create_directory_symlink(m_dir.Root(), m_dir.Path("Only/Up"));
    fs::create_directory_symlink(m_dir.Path("Mail"), m_dir.Path("LinkedIndex.qoc"));

    Scan();

    EXPECT_EQ(Describe(m_tree), (std::vector<std::string>{
                                    "Zarvell",
                                    "  Mail/",
                                    "    Sent",
                                }));
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{{"Mail/Sent", "Sent"}}));
    EXPECT_FALSE(m_discovery.FolderHasEntries(m_dir.Path("Only")));
}

// The leading dot hides files but not folders: .git alone makes WithFolder count. A folder that
// does not exist answers as an empty one, and a separator at the end of the path changes nothing.
TEST_F(DiscoveryTest, FolderHasEntriesWantsASubFolderOrAVisibleFile)
{
    m_dir.MakeDir("Empty");
    m_dir.WriteFile("HiddenOnly/.a", "");
    m_dir.WriteFile("HiddenOnly/.b", "");
    m_dir.MakeDir("WithFolder/.git");
    m_dir.WriteFile("WithFile/a.txt", "");

    for (const char* pszSuffix : {"", "/"}) {
        EXPECT_FALSE(m_discovery.FolderHasEntries(m_dir.Path("Empty") + pszSuffix));
        EXPECT_FALSE(m_discovery.FolderHasEntries(m_dir.Path("HiddenOnly") + pszSuffix));
        EXPECT_FALSE(m_discovery.FolderHasEntries(m_dir.Path("Missing") + pszSuffix));
        EXPECT_TRUE(m_discovery.FolderHasEntries(m_dir.Path("WithFolder") + pszSuffix));
        EXPECT_TRUE(m_discovery.FolderHasEntries(m_dir.Path("WithFile") + pszSuffix));
    }
}

// Each call replaces what the tree held before, so the same m_tree serves all three. A missing
// directory still gives the root item, and a missing separator is added.
TEST_F(DiscoveryTest, TheWorkingDirectoryIsTakenWithItsSeparatorAndMayBeMissingOrUnknown)
{
    m_tables = m_discovery.FillMailboxTree(m_tree, m_dir.Path("missing/"), OptionCompact);
    EXPECT_EQ(Describe(m_tree), std::vector<std::string>{"Zarvell"});
    EXPECT_TRUE(m_tables.mapItemPath.empty());

    Mailbox("Inbox");
    m_tables = m_discovery.FillMailboxTree(m_tree, m_dir.Root(), OptionBackup);
    EXPECT_EQ(m_tables.strWorkingDir, WorkDir());
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{{"Inbox", "Inbox"}}));

    // An unknown directory must stay empty. Adding the separator here as well would turn it into
    // "/" and scan the whole file system.
    m_tables = m_discovery.FillMailboxTree(m_tree, "", OptionCompact);
    EXPECT_EQ(Describe(m_tree), std::vector<std::string>{"Zarvell"});
    EXPECT_TRUE(m_tables.mapItemPath.empty());
    EXPECT_EQ(m_tables.strWorkingDir, "");
}

// Mail may be in a folder that cannot be read: it is shown, greyed with the
// reason, and named for the runs, never left out as if it were empty.
TEST_F(DiscoveryTest, AnUnreadableFolderIsShownWithItsReasonAndNothingBelowIt)
{
    Mailbox("Inbox");
    Mailbox("Locked/Secret");
    Mailbox("Open/Sent");

    // The failure comes from the environment, because permission bits would not stop a test that
    // runs as root. The rule compares the full path, so it needs the trailing slash with which
    // discovery lists folders.
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule({.strCall = "ListDirectory", .pfnPath = FaultPathIs(WorkDir() + "Locked/"), .nErrno = EACCES});

    CMailboxDiscovery discovery(&env);
    discovery.FillMailboxTree(m_tree, WorkDir(), OptionBackup);
    EXPECT_EQ(Describe(m_tree), (std::vector<std::string>{
                                    "Zarvell",
                                    "  Locked/",
                                    "  Open/",
                                    "    Sent",
                                    "  Inbox",
                                }));
    // The same text is expected on the tree item and in the node's status, so the user and the
    // runs are given one reason.
    const std::string strReason = "Access to " + WorkDir() + "Locked/ was denied.";
    EXPECT_EQ(m_tree.GetItem(Item({"Locked"}))->strUnavailableReason, strReason);
    EXPECT_EQ(m_tree.GetItem(Item({"Open"}))->strUnavailableReason, "");

    const MailboxTreeNode root = discovery.Discover(WorkDir(), OptionBackup);
    const std::vector<MailboxTreeNode> arrUnreadable = CMailboxDiscovery::UnreadableFolders(root);
    ASSERT_EQ(arrUnreadable.size(), 1u);
    EXPECT_EQ(arrUnreadable[0].strPath, WorkDir() + "Locked/");
    EXPECT_EQ(arrUnreadable[0].listStatus.Text(), strReason);

    // The working directory itself: nothing below it is known.
    env.AddRule({.strCall = "ListDirectory", .pfnPath = FaultPathIs(WorkDir()), .nErrno = EACCES});
    // The working directory's own failed listing is reported as well: the root node is then the
    // one unreadable folder, and Locked is no longer reached.
    const MailboxTreeNode unread = discovery.Discover(WorkDir(), OptionBackup);
    EXPECT_TRUE(unread.arrChildren.empty());
    ASSERT_EQ(CMailboxDiscovery::UnreadableFolders(unread).size(), 1u);
    EXPECT_EQ(CMailboxDiscovery::UnreadableFolders(unread)[0].strPath, WorkDir());
}

// Deciding whether a folder is worth showing and then going into it must share one listing; two
// separate looks would make these counts 2. Empty is listed once to learn that it is empty, while
// Temp is missing from the map because its name alone rules it out.
TEST_F(DiscoveryTest, ReadsEachFolderOnceAndOpensNoFile)
{
    Mailbox("Inbox");
    Mailbox("A/B/C/m");
    Mailbox("A/x");
    Mailbox("Temp/Repair_Mailbox");
    m_dir.MakeDir("Empty");

    CFaultInjectionEnv env(CEnv::Default());

    CMailboxDiscovery discovery(&env);
    discovery.FillMailboxTree(m_tree, WorkDir(), OptionCompact);
    int nOpens = 0;
    std::map<std::string, int> mapListings;
    for (const FaultCall& call : env.GetCalls()) {
        nOpens += call.strName == "OpenFile" ? 1 : 0;
        if (call.strName == "ListDirectory")
            ++mapListings[call.strPath];
    }
    EXPECT_EQ(nOpens, 0);
    EXPECT_EQ(mapListings, (std::map<std::string, int>{
                               {WorkDir(), 1},
                               {WorkDir() + "A/", 1},
                               {WorkDir() + "A/B/", 1},
                               {WorkDir() + "A/B/C/", 1},
                               {WorkDir() + "Empty/", 1},
                           }));
}

// Handles from before a rescan must not be used afterwards: the old Inbox handle finds nothing
// although an Inbox is shown again.
TEST_F(DiscoveryTest, ARescanStartsAfresh)
{
    Mailbox("Inbox");
    Mailbox("Mail/Sent");
    Scan(OptionCompact);
    TreeItemId oldInbox = Item({"Inbox"});
    // Marks everything, so that a mark carried over into the new tree would show as " *" in the
    // lines below.
    m_tree.SetCheckRecursive(Item({}), true);

    fs::remove(m_dir.Path("Mail/Sent.qoc"));
    m_dir.WriteFile("Mail/readme.txt", "");
    Scan(OptionCompact);

    EXPECT_EQ(m_tree.GetItem(oldInbox), nullptr);
    EXPECT_EQ(m_tables.mapItemPath.count(oldInbox), 0u);
    EXPECT_EQ(Describe(m_tree), (std::vector<std::string>{
                                    "Zarvell",
                                    "  Mail/",
                                    "  Inbox",
                                }));
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{{"Inbox", "Inbox"}}));
}

// NoTreeItem is also the parent of the top level. If the scan went on below a refused folder, Sent
// from Mail would be inserted beside the root, and the description, which starts at that level,
// would show it.
TEST_F(DiscoveryTest, AnItemThatCannotBeInsertedIsLeftOutWithItsSubtreeAndEntries)
{
    Mailbox("Inbox");
    Mailbox("Refused");
    Mailbox("Mail/Sent");
    Mailbox("Kept/Sent");

    class CRefusingTree : public CMemoryTreeModel {
    public:
        TreeItemId InsertItem(const std::string& strText, int nImage, int nSelectedImage, TreeItemId parent) override
        {
            if (strText == "Mail" || strText == "Refused")
                return NoTreeItem;
            return CMemoryTreeModel::InsertItem(strText, nImage, nSelectedImage, parent);
        }
    } tree;

    m_tables = m_discovery.FillMailboxTree(tree, WorkDir(), OptionBackup);
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{
                                  "Zarvell",
                                  "  Kept/",
                                  "    Sent",
                                  "  Inbox",
                              }));
    EXPECT_EQ(Tables(), (std::map<std::string, std::string>{{"Inbox", "Inbox"}, {"Kept/Sent", "Sent"}}));
}

namespace {

// The data tree as indented lines: kind, name, path below the working
// directory, size and the two flags, siblings in the order found.
void DescribeNodes(const MailboxTreeNode& node, const std::string& strWorkDir, int nDepth,
                   std::vector<std::string>* pLines)
{
    // Siblings are not sorted here, unlike in Describe, so the order discovery gives them is part
    // of what is compared. A line reads, for example, "    Sent [Mail/Sent] 7".
    std::string strLine(static_cast<size_t>(nDepth) * 2, ' ');
    // substr throws when it starts beyond the end, so the start is held to the path's length. The
    // root's path is the working directory itself and leaves empty brackets.
    strLine += node.strName + " [" + node.strPath.substr(std::min(node.strPath.size(), strWorkDir.size())) + "]";
    if (node.nKind == MailboxNodeKind::Mailbox) {
        strLine += " " + std::to_string(node.nDataSize);
        strLine += node.bMarked ? " marked" : "";
        strLine += node.bProcessed ? "" : " unprocessed";
    }
    pLines->push_back(strLine);
    for (const MailboxTreeNode& child : node.arrChildren)
        DescribeNodes(child, strWorkDir, nDepth + 1, pLines);
}

} // namespace

// The two flags are independent: with the compact option Repair_Mailbox is marked for its size and
// still unprocessed. Lonely has no data file, so its size is 0.
TEST_F(DiscoveryTest, DiscoverReturnsFoldersAndMailboxesAsData)
{
    Mailbox("Big", CompactionThreshold + 1);
    Mailbox("Mail/Sent", 7);
    Mailbox("Mail/Repair_Mailbox", CompactionThreshold + 1);
    m_dir.WriteFile("Lonely.qoc", "index without data file");
    Mailbox("Temp/Hidden");

    for (int nOption : {OptionCompact, OptionBackup}) {
        SCOPED_TRACE(nOption);
        const MailboxTreeNode root = m_discovery.Discover(m_dir.Root(), nOption);
        std::vector<std::string> arrLines;
        DescribeNodes(root, WorkDir(), 0, &arrLines);
        // Has to stop the test on a wrong count, since the ranges and indexes below rely on six
        // lines: the root, Mail, two mailboxes in Mail and two at the top.
        ASSERT_EQ(arrLines.size(), 6u);
        EXPECT_EQ(root.nKind, MailboxNodeKind::Root);
        EXPECT_EQ(root.strPath, WorkDir());
        EXPECT_EQ(arrLines[0], "Zarvell []");
        EXPECT_EQ(arrLines[1], "  Mail [Mail/]");
        const std::vector<std::string> arrMail(arrLines.begin() + 2, arrLines.begin() + 4);
        const std::vector<std::string> arrTop(arrLines.begin() + 4, arrLines.end());
        const std::string strMarked = nOption == OptionCompact ? " marked" : "";
        EXPECT_EQ(arrMail, (std::vector<std::string>{
                               "    Repair_Mailbox [Mail/Repair_Mailbox] 47185921" + strMarked + " unprocessed",
                               "    Sent [Mail/Sent] 7",
                           }));
        EXPECT_EQ(arrTop, (std::vector<std::string>{"  Big [Big] 47185921" + strMarked, "  Lonely [Lonely] 0"}));
    }
}

// A file system may list a folder in any order (the environment here lists
// each backwards): folders and mailboxes still come in byte order of their
// names, so the tree and the runs go through them alike everywhere.
TEST_F(DiscoveryTest, NamesComeInByteOrderWhateverOrderTheFolderIsListedIn)
{
    class CBackwardsEnv : public CEnvWrapper {
    public:
        // The override below hides the other ListDirectory overloads of the base class; the using
        // declaration makes them callable on this class again.
        CBackwardsEnv() : CEnvWrapper(CEnv::Default()) {}
        using CEnv::ListDirectory;
        bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                           const ExamineEntry& fnExamine) override
        {
            // Passing fnExamine on keeps the look at each entry working, so the sizes still arrive
            // and only the order differs.
            const bool bListed = CEnvWrapper::ListDirectory(strPath, pEntries, pStatus, fnExamine);
            std::sort(pEntries->begin(), pEntries->end(),
                      [](const DirEntry& a, const DirEntry& b) { return a.strName > b.strName; });
            return bListed;
        }
    } env;
    // Mixed case tells byte order from alphabetical order: "C" is 67 and "a" is 97, so C comes
    // first.
    for (const char* pszBase : {"b", "a", "C", "Fb/m", "Fa/y", "Fa/x"})
        Mailbox(pszBase);

    const MailboxTreeNode root = CMailboxDiscovery(&env).Discover(WorkDir(), OptionBackup);
    std::vector<std::string> arrLines;
    DescribeNodes(root, WorkDir(), 0, &arrLines);
    EXPECT_EQ(arrLines, (std::vector<std::string>{"Zarvell []", "  Fa [Fa/]", "    x [Fa/x] 100", "    y [Fa/y] 100",
                                                  "  Fb [Fb/]", "    m [Fb/m] 100", "  C [C] 100", "  a [a] 100",
                                                  "  b [b] 100"}));
}

// Filling in two steps, Discover and then Fill, must end where FillMailboxTree does. The lines are
// also compared with a written-out list, as two equal results could both be wrong.
TEST_F(DiscoveryTest, TheFillerShowsTheDataTreeAsTheScanDoes)
{
    Mailbox("Big", CompactionThreshold + 1);
    Mailbox("Mail/Sent");
    Mailbox("Mail/Repair_Mailbox");
    Scan(OptionCompact);
    const std::vector<std::string> arrScanned = Describe(m_tree);
    const std::map<std::string, std::string> mapScanned = Tables();

    CMemoryTreeModel tree;
    CMailboxTreeFiller filler;
    filler.Fill(tree, m_discovery.Discover(WorkDir(), OptionCompact));

    EXPECT_EQ(Describe(tree), arrScanned);
    EXPECT_EQ(Describe(tree),
              (std::vector<std::string>{"Zarvell", "  Mail/", "    Repair_Mailbox", "    Sent", "  Big *"}));
    std::map<std::string, std::string> mapFilled;
    // Uses at, which throws for a handle that has a path but no name.
    for (const auto& [item, strPath] : filler.m_mapItemPath)
        mapFilled[strPath.substr(WorkDir().size())] = filler.m_mapItemName.at(item);
    EXPECT_EQ(mapFilled, mapScanned);
    const MemoryTreeItem* pBig = tree.GetItem(tree.FindItem({"Zarvell", "Big"}));
    ASSERT_NE(pBig, nullptr);
    EXPECT_EQ(pBig->dwColor, TreeColorRed);
    EXPECT_TRUE(pBig->bBold);
    EXPECT_TRUE(pBig->bEnsuredVisible);
}

// A caller that starts on each mailbox as it is found meets every mailbox of
// the tree once, as the tree shows it, and nothing else.
TEST_F(DiscoveryTest, EachMailboxIsReportedOnceAsItIsFound)
{
    Mailbox("Big", CompactionThreshold + 1);
    Mailbox("Mail/Sent", 7);
    Mailbox("Mail/Old/Archive", 9);
    Mailbox("Mail/Repair_Mailbox");
    Mailbox("Temp/Hidden");
    m_dir.MakeDir("Empty/Deeper");

    // Collected in a vector, not a set, so a mailbox reported twice makes the lists differ. Each
    // text is made inside the callback, which shows that size, mark and processed flag are already
    // set when the mailbox is reported.
    std::vector<std::string> arrFound;
    const MailboxTreeNode root =
        m_discovery.Discover(m_dir.Root(), OptionCompact, [&arrFound](const MailboxTreeNode& mailbox) {
            arrFound.push_back(mailbox.strPath + " " + std::to_string(mailbox.nDataSize) +
                               (mailbox.bMarked ? " marked" : "") + (mailbox.bProcessed ? "" : " unprocessed"));
        });

    std::vector<std::string> arrInTree;
    // A lambda cannot name itself, so it is passed along as self. The return type has to be
    // written out because the body calls itself before it could be deduced.
    const auto collect = [&arrInTree](const MailboxTreeNode& node, const auto& self) -> void {
        if (node.nKind == MailboxNodeKind::Mailbox)
            arrInTree.push_back(node.strPath + " " + std::to_string(node.nDataSize) + (node.bMarked ? " marked" : "") +
                                (node.bProcessed ? "" : " unprocessed"));
        for (const MailboxTreeNode& child : node.arrChildren)
            self(child, self);
    };
    collect(root, collect);
    // Both lists are sorted before they are compared, so the order in which mailboxes are reported
    // is left open.
    std::sort(arrFound.begin(), arrFound.end());
    std::sort(arrInTree.begin(), arrInTree.end());
    EXPECT_EQ(arrFound, arrInTree);
    EXPECT_EQ(arrFound, (std::vector<std::string>{
                            WorkDir() + "Big 47185921 marked",
                            WorkDir() + "Mail/Old/Archive 9",
                            WorkDir() + "Mail/Repair_Mailbox 100 unprocessed",
                            WorkDir() + "Mail/Sent 7",
                        }));
}

// Sizes come with the folder's listing. A data file that goes away between
// the listing and the look at it has no size, as one that is not there: its
// mailbox is still found, and not marked however large the file was.
TEST_F(DiscoveryTest, ADataFileThatGoesAwayAfterTheListingHasNoSize)
{
    // Gone and Kept have the same size, one byte over the limit. Kept ends up marked, so the
    // missing mark on Gone comes from the failed look alone.
    Mailbox("Gone", CompactionThreshold + 1);
    Mailbox("Kept", CompactionThreshold + 1);
    Mailbox("Mail/Small", 300);
    CFaultInjectionEnv env(CEnv::Default());
    // Fails only the look at this one data file; the listing still contains its name, just as when
    // the file is deleted between the two steps.
    env.AddRule({.strCall = "ExamineEntry", .pfnPath = FaultPathIs(WorkDir() + "Gone.qbx"), .nErrno = ENOENT});

    const MailboxTreeNode root = CMailboxDiscovery(&env).Discover(WorkDir(), OptionCompact);

    std::vector<std::string> arrLines;
    DescribeNodes(root, WorkDir(), 0, &arrLines);
    EXPECT_EQ(arrLines,
              (std::vector<std::string>{"Zarvell []", "  Mail [Mail/]", "    Small [Mail/Small] 300", "  Gone [Gone] 0",
                                        "  Kept [Kept] " + std::to_string(CompactionThreshold + 1) + " marked"}));
}
