/*
 * Checks the mailbox tree with check boxes: what discovery puts into it, how clicks and the space
 * bar spread a box's state, and how coloured items are painted. The fixtures share a small page
 * that holds the tree and a line edit, so the focus can be moved off the tree. Items are handled
 * by id, which comes from an insertion or from a search by texts, and is turned into a row, a box
 * or a Qt item when needed. Tests that click or count pixels show the page first, because
 * positions are only dependable once Qt has laid the tree out.
 */
#include "TestServices.h"
#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "platform/Env.h"
#include "store/Mailbox.h"
#include "ui/Artwork.h"
#include "ui/CheckTreeCtrl.h"

#include "ControlsTestSupport.h"
#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A page holding the tree and a second control that can take the focus.
class TreePage {
public:
    TreePage()
    {
        // The page is the Qt parent of the tree and the edit and deletes them with itself, so the
        // two member pointers own nothing.
        auto* pLayout = new QVBoxLayout(&m_page);
        m_pTree = new CCheckTreeCtrl(&m_page);
        m_pTree->setObjectName(QStringLiteral("1002"));
        m_pTree->SetImageList(CArtwork::LoadTreeImages(), CArtwork::TreeImageSize);
        m_pEdit = new QLineEdit(&m_page);
        pLayout->addWidget(m_pTree);
        pLayout->addWidget(m_pEdit);
        // Two tests depend on this size: the 32 rows of the scrolling test must not fit, while the
        // seven rows of the click tests must leave empty space below the last one.
        m_page.resize(360, 320);
    }

    CCheckTreeCtrl& Tree() { return *m_pTree; }

    bool Show() { return ShowActive(&m_page); }

    // The cast gives both branches of the conditional a common type. Events are processed before
    // returning, so a picture grabbed next already shows the new focus state.
    void FocusTree(bool bTree)
    {
        (bTree ? static_cast<QWidget*>(m_pTree) : m_pEdit)->setFocus();
        QApplication::processEvents();
    }

    // Taken from the viewport because item and box rectangles are in viewport coordinates too. The
    // fixed format lets two pictures be compared directly.
    QImage Grab() { return m_pTree->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // The item below parent (NoTreeItem: top level) reached by the texts.
    TreeItemId Find(const std::vector<std::string>& arrPath) const
    {
        // Starts at the invisible root and goes down one level per text, so {"Zarvell", "Mail"}
        // looks for Zarvell among the top-level items and then for Mail among its children only.
        QTreeWidgetItem* pItem = m_pTree->invisibleRootItem();
        for (const std::string& strText : arrPath) {
            QTreeWidgetItem* pFound = nullptr;
            // Stops at the first child with the text; a later sibling of the same name is not
            // reached.
            for (int nChild = 0; nChild < pItem->childCount() && !pFound; ++nChild)
                if (pItem->child(nChild)->text(0) == QString::fromStdString(strText))
                    pFound = pItem->child(nChild);
            if (!pFound)
                return NoTreeItem;
            pItem = pFound;
        }
        return m_pTree->GetItemId(pItem);
    }

    QRect Row(TreeItemId item) const { return m_pTree->visualItemRect(m_pTree->GetTreeItem(item)); }

private:
    QWidget m_page;
    CCheckTreeCtrl* m_pTree;
    QLineEdit* m_pEdit;
};

// ---- The tree as discovery fills it -------------------------------------

class TreeAfterDiscoveryTest : public testing::Test {
protected:
    // The trailing slash belongs to the path: CheckedMailboxes() cuts off exactly this many
    // characters to get paths such as "Mail/Sent".
    std::string WorkDir() const { return m_dir.Root() + "/"; }

    // A mailbox made as the store makes it, its data file then cut or
    // extended (sparse) to nDataSize bytes when that is not 0.
    void MakeMailbox(const std::string& strBase, uint64_t nDataSize = 0)
    {
        // The folder part has to exist before the mailbox is made: "Mail/Archive/Old" first makes
        // "Mail/Archive", while "Inbox" has no slash and goes straight into the working directory.
        const size_t nSlash = strBase.rfind('/');
        if (nSlash != std::string::npos)
            m_dir.MakeDir(strBase.substr(0, nSlash));
        {
            // Lives in its own block so that it is destroyed before the data file is opened again
            // and resized below.
            CMailbox mailbox(m_dir.Path(strBase), TestServices());
            ASSERT_TRUE(mailbox.IsOpen()) << strBase;
        }
        if (nDataSize == 0)
            return;
        std::unique_ptr<CFile> pData =
            CEnv::Default()->OpenFile(m_dir.Path(strBase + ".qbx"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pData && pData->SetLength(nDataSize)) << strBase;
    }

    // Sizes lie on both sides of the limit: Inbox and Old are one byte over it, Outbox is exactly
    // on it and Sent keeps the size it was made with. Old sits two folders deep, so marking must
    // also work below the top level.
    void MakeInstallation()
    {
        MakeMailbox("Inbox", CompactionThreshold + 1);
        MakeMailbox("Outbox", CompactionThreshold);
        MakeMailbox("Mail/Sent");
        MakeMailbox("Mail/Archive/Old", CompactionThreshold + 1);
    }

    // Replaces the tables of the previous fill, whose item ids no longer lead to items once the
    // tree has been rebuilt.
    void Fill(int nOption) { m_tables = m_discovery.FillMailboxTree(m_page.Tree(), WorkDir(), nOption); }

    // The base paths (below the working directory) whose items are checked.
    std::set<std::string> CheckedMailboxes()
    {
        std::set<std::string> setChecked;
        // The map holds mailboxes only, so a checked folder or root would not show up here. Its
        // paths must start with WorkDir(), since that prefix is cut off by length.
        for (const auto& [item, strPath] : m_tables.mapItemPath)
            if (m_page.Tree().GetCheck(item))
                setChecked.insert(strPath.substr(WorkDir().size()));
        return setChecked;
    }

    CTempDir m_dir;
    TreePage m_page;
    CMailboxDiscovery m_discovery{CEnv::Default()};
    MailboxTables m_tables;
};

// The look expected of one item. With bColored false, GetItemColor() must report no colour and
// dwColor is not compared.
struct ItemLook {
    std::vector<std::string> arrPath;
    int nImage;
    int nSelectedImage;
    bool bColored;
    uint32_t dwColor;
    bool bBold;
    bool bChecked;
};

TEST_F(TreeAfterDiscoveryTest, MailboxesOverTheThresholdAreRedBoldAndChecked)
{
    MakeInstallation();
    Fill(OptionCompact);
    CCheckTreeCtrl& tree = m_page.Tree();

    // The root has image 0 in both states, mailboxes have 8 and 9, folders 13 and 14. Archive
    // stays black and unchecked although it holds the marked Old, so a mark does not spread to the
    // folders above it.
    const ItemLook looks[] = {
        {{"Zarvell"}, 0, 0, false, 0, false, false},
        {{"Zarvell", "Inbox"}, 8, 9, true, TreeColorRed, true, true},
        {{"Zarvell", "Outbox"}, 8, 9, true, TreeColorBlack, false, false}, // exactly at the threshold
        {{"Zarvell", "Mail"}, 13, 14, true, TreeColorBlack, false, false},
        {{"Zarvell", "Mail", "Sent"}, 8, 9, true, TreeColorBlack, false, false},
        {{"Zarvell", "Mail", "Archive"}, 13, 14, true, TreeColorBlack, false, false},
        {{"Zarvell", "Mail", "Archive", "Old"}, 8, 9, true, TreeColorRed, true, true},
    };
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    for (const ItemLook& look : looks) {
        const std::string strName = look.arrPath.back();
        const TreeItemId item = m_page.Find(look.arrPath);
        ASSERT_NE(item, NoTreeItem) << strName;
        QTreeWidgetItem* pItem = tree.GetTreeItem(item);
        EXPECT_EQ(pItem->data(0, CTreeCtrlEx::ImageRole).toInt(), look.nImage) << strName;
        EXPECT_EQ(pItem->data(0, CTreeCtrlEx::SelectedImageRole).toInt(), look.nSelectedImage) << strName;
        EXPECT_FALSE(pItem->icon(0).isNull()) << strName;
        // Preset so that a call that returns true without storing a colour fails the comparison
        // below.
        uint32_t dwColor = 0x12345678;
        EXPECT_EQ(tree.GetItemColor(item, &dwColor), look.bColored) << strName;
        if (look.bColored) {
            EXPECT_EQ(dwColor, look.dwColor) << strName;
        }
        EXPECT_EQ(tree.GetItemBold(item), look.bBold) << strName;
        EXPECT_EQ(tree.GetCheck(item), look.bChecked) << strName;
        // What a screen reader is given: the text and a check box.
        EXPECT_EQ(pItem->data(0, Qt::DisplayRole).toString().toStdString(), strName);
        EXPECT_EQ(pItem->data(0, Qt::CheckStateRole).toInt(), look.bChecked ? Qt::Checked : Qt::Unchecked) << strName;
        EXPECT_TRUE(pItem->flags().testFlag(Qt::ItemIsUserCheckable)) << strName;
        if (pItem->childCount() > 0) {
            EXPECT_TRUE(pItem->isExpanded()) << strName;
        }
    }
    EXPECT_EQ(CheckedMailboxes(), (std::set<std::string>{"Inbox", "Mail/Archive/Old"}));
}

TEST_F(TreeAfterDiscoveryTest, OtherOptionsMarkNothing)
{
    MakeInstallation();
    for (int nOption : {OptionBackup, OptionRepair, OptionCleanBackup}) {
        // The first fill leaves Inbox and Old marked, so the second also proves that marks do not
        // survive a change of option.
        Fill(OptionCompact);
        Fill(nOption);
        EXPECT_TRUE(CheckedMailboxes().empty()) << nOption;
        EXPECT_EQ(m_tables.mapItemPath.size(), 4u) << nOption;
        for (const auto& [item, strPath] : m_tables.mapItemPath) {
            // Starts as red so that black can only come from the call itself.
            uint32_t dwColor = TreeColorRed;
            EXPECT_TRUE(m_page.Tree().GetItemColor(item, &dwColor)) << strPath;
            EXPECT_EQ(dwColor, TreeColorBlack) << strPath;
            EXPECT_FALSE(m_page.Tree().GetItemBold(item)) << strPath;
        }
    }
}

TEST_F(TreeAfterDiscoveryTest, MarkedMailboxesAreShownInRed)
{
    MakeInstallation();
    Fill(OptionCompact);
    ASSERT_TRUE(m_page.Show());
    // A selected coloured item shows the highlight instead of its colour while the tree has the
    // focus, so the focus goes to the edit before the picture is taken.
    m_page.FocusTree(false);
    const QImage image = m_page.Grab();

    const TreeItemId inbox = m_page.Find({"Zarvell", "Inbox"});
    // A lower limit instead of an exact count, as the number of pixels in a text depends on font
    // and smoothing.
    EXPECT_GT(CountPixels(image, m_page.Row(inbox), IsRed), 10);
    // Only the text: the box is drawn as for any item.
    EXPECT_EQ(CountPixels(image, m_page.Tree().GetCheckBoxRect(inbox), IsRed), 0);
    EXPECT_GT(CountPixels(image, m_page.Row(m_page.Find({"Zarvell", "Mail", "Archive", "Old"})), IsRed), 10);
    EXPECT_EQ(CountPixels(image, m_page.Row(m_page.Find({"Zarvell", "Outbox"})), IsRed), 0);
    EXPECT_EQ(CountPixels(image, m_page.Row(m_page.Find({"Zarvell", "Mail", "Sent"})), IsRed), 0);
}

TEST_F(TreeAfterDiscoveryTest, ScreenReadersSeeTextsAndCheckStates)
{
    MakeInstallation();
    Fill(OptionCompact);
    ASSERT_TRUE(m_page.Show());

    QAccessibleInterface* pTree = QAccessible::queryAccessibleInterface(&m_page.Tree());
    ASSERT_NE(pTree, nullptr);
    std::map<std::string, bool> mapChecked;
    // Qt lists the items of an expanded tree as direct children of its accessible object, whatever
    // their depth. One flat loop therefore reaches Old as well as the root.
    for (int nChild = 0; nChild < pTree->childCount(); ++nChild) {
        QAccessibleInterface* pItem = pTree->child(nChild);
        // Children without a check box are left out. The map is keyed by text alone, which works
        // because no two items here share a name.
        if (pItem && pItem->state().checkable)
            mapChecked[pItem->text(QAccessible::Name).toStdString()] = pItem->state().checked;
    }
    EXPECT_EQ(mapChecked, (std::map<std::string, bool>{{"Zarvell", false},
                                                       {"Inbox", true},
                                                       {"Outbox", false},
                                                       {"Mail", false},
                                                       {"Sent", false},
                                                       {"Archive", false},
                                                       {"Old", true}}));
}

// A folder discovery could not list may hold mail: it is shown, greyed and
// without a box (nothing in it can be chosen), and tells why to the mouse
// and to a screen reader.
TEST_F(TreeAfterDiscoveryTest, AFolderThatCannotBeReadIsGreyedWithoutABoxAndSaysWhy)
{
    MakeInstallation();
    CFaultInjectionEnv env(CEnv::Default());
    // Only listing Mail/ fails, with EACCES; the rest of the tree is still read from the real
    // directory.
    env.AddRule({.strCall = "ListDirectory", .pfnPath = FaultPathIs(WorkDir() + "Mail/"), .nErrno = EACCES});
    CMailboxDiscovery discovery(&env);
    // Stored in m_tables because CheckedMailboxes() reads the ids from there, although this fill
    // does not go through Fill().
    m_tables = discovery.FillMailboxTree(m_page.Tree(), WorkDir(), OptionCompact);
    ASSERT_TRUE(m_page.Show());

    const QList<QTreeWidgetItem*> arrFound =
        m_page.Tree().findItems(QStringLiteral("Mail"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(arrFound.size(), 1);
    const QTreeWidgetItem* pMail = arrFound[0];
    const std::string strReason = "Access to " + WorkDir() + "Mail/ was denied.";
    EXPECT_FALSE(pMail->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(pMail->flags() & Qt::ItemIsUserCheckable);
    // No value at all, as opposed to Unchecked: Qt draws a box as soon as this role holds a value.
    EXPECT_FALSE(pMail->data(0, Qt::CheckStateRole).isValid());
    // Archive and Old lie below Mail and are never found, so Old is missing from the checked
    // mailboxes at the end despite its size.
    EXPECT_EQ(pMail->childCount(), 0);
    EXPECT_EQ(pMail->toolTip(0).toStdString(), strReason);
    EXPECT_EQ(pMail->data(0, Qt::AccessibleDescriptionRole).toString().toStdString(), strReason);
    // The folders that could be read are as before.
    EXPECT_EQ(CheckedMailboxes(), (std::set<std::string>{"Inbox"}));
}

TEST_F(TreeAfterDiscoveryTest, AMarkedMailboxIsScrolledIntoViewWhenTheTreeIsShown)
{
    // Fifteen folders with one mailbox each, plus the root and Inbox, make 32 rows.
    for (int nFolder = 0; nFolder < 15; ++nFolder)
        MakeMailbox("Folder" + std::to_string(nFolder) + "/Box");
    MakeMailbox("Inbox", CompactionThreshold + 1);
    Fill(OptionCompact);
    ASSERT_TRUE(m_page.Show());
    // Lets pending layout and scrolling finish before positions are read.
    QApplication::processEvents();

    const QRect rcInbox = m_page.Row(m_page.Find({"Zarvell", "Inbox"}));
    ASSERT_FALSE(rcInbox.isEmpty());
    EXPECT_TRUE(m_page.Tree().viewport()->rect().contains(rcInbox)) << rcInbox.y();
    // The tree is taller than its window: without scrolling, Inbox would lie below it.
    EXPECT_GT(m_page.Tree().verticalScrollBar()->value(), 0);
}

TEST_F(TreeAfterDiscoveryTest, EachFillRebuildsTheTreeAndRetiresOldHandles)
{
    MakeInstallation();
    Fill(OptionCompact);
    CCheckTreeCtrl& tree = m_page.Tree();
    const TreeItemId oldInbox = m_page.Find({"Zarvell", "Inbox"});
    // Cleared by hand so that the check found after the next fill must come from discovery, not
    // from a state carried over.
    tree.SetCheck(oldInbox, false);

    Fill(OptionCompact);

    const TreeItemId newInbox = m_page.Find({"Zarvell", "Inbox"});
    EXPECT_NE(newInbox, oldInbox);
    EXPECT_TRUE(tree.GetCheck(newInbox));
    // An old id must do no harm: lookups find nothing and the setters have no effect. Inserting
    // below it must fail instead of adding a top-level item, which is what NoTreeItem as parent
    // would give. The last check shows that none of these calls touched the new items.
    EXPECT_EQ(tree.GetTreeItem(oldInbox), nullptr);
    EXPECT_FALSE(tree.GetCheck(oldInbox));
    tree.SetCheck(oldInbox, true);
    tree.SetItemColor(oldInbox, TreeColorRed);
    EXPECT_EQ(tree.InsertItem("Stray", ImageMailbox, ImageMailboxSelected, oldInbox), NoTreeItem);
    EXPECT_EQ(CheckedMailboxes(), (std::set<std::string>{"Inbox", "Mail/Archive/Old"}));
}

// ---- Clicks on the tree --------------------------------------------------

// Zarvell / Mail / Archive / {Old, Older}; Mail / Sent; Zarvell / Inbox.
class TreeClickTest : public testing::Test {
protected:
    void SetUp() override
    {
        CCheckTreeCtrl& tree = m_page.Tree();
        m_root = tree.InsertItem(RootItemText, ImageRoot, ImageRoot, NoTreeItem);
        m_mail = tree.InsertItem("Mail", ImageFolder, ImageFolderSelected, m_root);
        m_archive = tree.InsertItem("Archive", ImageFolder, ImageFolderSelected, m_mail);
        m_old = tree.InsertItem("Old", ImageMailbox, ImageMailboxSelected, m_archive);
        m_older = tree.InsertItem("Older", ImageMailbox, ImageMailboxSelected, m_archive);
        m_sent = tree.InsertItem("Sent", ImageMailbox, ImageMailboxSelected, m_mail);
        m_inbox = tree.InsertItem("Inbox", ImageMailbox, ImageMailboxSelected, m_root);
        // Every item with children is expanded, so that all seven have a row that can be clicked.
        for (TreeItemId item : {m_archive, m_mail, m_root})
            tree.Expand(item);
        ASSERT_TRUE(m_page.Show());
        m_page.FocusTree(true);
    }

    // Sets each box on its own, since states set by the program are not copied to children. Tests
    // can therefore build mixtures that clicking would not leave behind.
    void SetChecks(const std::map<TreeItemId, bool>& mapChecks)
    {
        for (const auto& [item, bChecked] : mapChecks)
            m_page.Tree().SetCheck(item, bChecked);
    }

    // The checked items' texts.
    std::set<std::string> Checked()
    {
        std::set<std::string> setChecked;
        for (TreeItemId item : {m_root, m_mail, m_archive, m_old, m_older, m_sent, m_inbox})
            if (m_page.Tree().GetCheck(item))
                setChecked.insert(m_page.Tree().GetTreeItem(item)->text(0).toStdString());
        return setChecked;
    }

    // The viewport receives the mouse events of a Qt scroll area, and the rectangles used for the
    // points are in its coordinates.
    void Click(const QPoint& pt) { QTest::mouseClick(m_page.Tree().viewport(), Qt::LeftButton, {}, pt); }

    QPoint Box(TreeItemId item) { return m_page.Tree().GetCheckBoxRect(item).center(); }

    // The middle of the item's text: after its box and its image.
    QPoint Label(TreeItemId item)
    {
        CCheckTreeCtrl& tree = m_page.Tree();
        const QRect rcBox = tree.GetCheckBoxRect(item);
        const int nTextWidth = tree.fontMetrics().horizontalAdvance(tree.GetTreeItem(item)->text(0));
        // The 8 pixels allow for the gaps around the image. With a box ending at 60, an image 16
        // wide and a text 40 wide, the point lies at 60 + 16 + 8 + 20 = 104.
        return QPoint(rcBox.right() + tree.iconSize().width() + 8 + nTextWidth / 2, rcBox.center().y());
    }

    TreeItemId Selected()
    {
        const QList<QTreeWidgetItem*> arrSelected = m_page.Tree().selectedItems();
        return arrSelected.isEmpty() ? NoTreeItem : m_page.Tree().GetItemId(arrSelected.front());
    }

    TreePage m_page;
    TreeItemId m_root = NoTreeItem, m_mail = NoTreeItem, m_archive = NoTreeItem, m_old = NoTreeItem,
               m_older = NoTreeItem, m_sent = NoTreeItem, m_inbox = NoTreeItem;
};

TEST_F(TreeClickTest, ABoxClickSetsEveryDescendantAtAllDepthsToTheNewState)
{
    // Older starts checked inside the branch and Inbox outside it. The first click must leave
    // Older checked, which shows that children take over the new state and are not toggled one by
    // one. The second click must leave Inbox alone.
    SetChecks({{m_older, true}, {m_inbox, true}});

    Click(Box(m_mail));
    EXPECT_EQ(Checked(), (std::set<std::string>{"Mail", "Archive", "Old", "Older", "Sent", "Inbox"}));

    Click(Box(m_mail));
    EXPECT_EQ(Checked(), (std::set<std::string>{"Inbox"}));
    EXPECT_EQ(Selected(), m_mail);
}

TEST_F(TreeClickTest, AClickInTheRowCopiesTheUnchangedStateDown)
{
    struct Case {
        const char* pszWhere;
        bool bItemChecked;
    };
    for (const Case& test : {Case{"label", false}, Case{"label", true}, Case{"right of the text", true}}) {
        // Every round sets the states afresh, as the click before has changed them. Old starts
        // opposite to Archive, so copying is visible: with Archive unchecked, Old goes from
        // checked to unchecked and only Sent remains. Sent and Mail differ from each other to show
        // that nothing outside Archive's branch changes.
        SetChecks({{m_archive, test.bItemChecked},
                   {m_old, !test.bItemChecked},
                   {m_older, false},
                   {m_sent, true},
                   {m_mail, false}});
        const QPoint pt = std::string(test.pszWhere) == "label"
                              ? Label(m_archive)
                              : QPoint(m_page.Tree().viewport()->width() - 3, Box(m_archive).y());
        // Guards the computed point: a click inside the box would toggle Archive, and the case
        // would test something else.
        ASSERT_FALSE(m_page.Tree().GetCheckBoxRect(m_archive).contains(pt));

        Click(pt);

        std::set<std::string> setExpected{"Sent"};
        if (test.bItemChecked)
            setExpected.insert({"Archive", "Old", "Older"});
        EXPECT_EQ(Checked(), setExpected) << test.pszWhere << " " << test.bItemChecked;
        EXPECT_EQ(Selected(), m_archive) << test.pszWhere;
    }
}

TEST_F(TreeClickTest, AClickOnEmptySpaceClearsTheSelectionAndNoBox)
{
    Click(Label(m_inbox));
    ASSERT_EQ(Selected(), m_inbox);
    // Mail is checked and Old below it is not, so any copying down the branch would add names to
    // the result.
    SetChecks({{m_mail, true}, {m_old, false}, {m_sent, true}});

    const QRect rcLast = m_page.Row(m_inbox);
    // Inbox is the last row. The click goes 15 pixels below it, so the viewport must reach further
    // than that.
    ASSERT_LT(rcLast.bottom() + 20, m_page.Tree().viewport()->height());
    Click(QPoint(rcLast.center().x(), rcLast.bottom() + 15));

    EXPECT_EQ(Selected(), NoTreeItem);
    EXPECT_EQ(m_page.Tree().currentItem(), nullptr);
    EXPECT_EQ(Checked(), (std::set<std::string>{"Mail", "Sent"}));
}

TEST_F(TreeClickTest, SpaceTogglesTheCurrentItemAndItsBranch)
{
    // Makes Archive the current item. The click also copies its unchecked state down, so Old is
    // checked only afterwards.
    Click(Label(m_archive));
    SetChecks({{m_old, true}});

    // Old is checked already and must stay so while Archive and Older join it. The second key
    // press then clears all three, so the branch follows the current item.
    QTest::keyClick(&m_page.Tree(), Qt::Key_Space);
    EXPECT_EQ(Checked(), (std::set<std::string>{"Archive", "Old", "Older"}));
    QTest::keyClick(&m_page.Tree(), Qt::Key_Space);
    EXPECT_EQ(Checked(), (std::set<std::string>{}));
}

TEST_F(TreeClickTest, BoxesSetByTheProgramAreNotCopiedDown)
{
    // Discovery checks a marked mailbox, then clears its folder's box.
    m_page.Tree().SetCheck(m_old, true);
    // Clearing Archive must leave Old checked, and checking Mail must not reach Sent, Archive or
    // Older. If SetCheck() copied states down as a click does, discovery's marks would be lost.
    m_page.Tree().SetCheck(m_archive, false);
    m_page.Tree().SetCheck(m_mail, true);
    EXPECT_EQ(Checked(), (std::set<std::string>{"Mail", "Old"}));
}

// ---- Painting ------------------------------------------------------------

class TreePaintTest : public testing::Test {
protected:
    void SetUp() override
    {
        CCheckTreeCtrl& tree = m_page.Tree();
        m_root = tree.InsertItem(RootItemText, ImageRoot, ImageRoot, NoTreeItem);
        m_red = tree.InsertItem("Inbox", ImageMailbox, ImageMailboxSelected, m_root);
        m_plain = tree.InsertItem("Sent", ImageMailbox, ImageMailboxSelected, m_root);
        m_default = tree.InsertItem("Drafts", ImageMailbox, ImageMailboxSelected, m_root);
        tree.SetItemColor(m_red, TreeColorRed);
        tree.SetItemBold(m_red, true);
        // Not the same as m_plain, which never gets a colour: this item is given one that stands
        // for the palette's text colour, and it is painted as a coloured item.
        tree.SetItemColor(m_default, CTreeCtrlEx::DefaultTextColor);
        tree.Expand(m_root);
        ASSERT_TRUE(m_page.Show());
    }

    void Select(TreeItemId item) { m_page.Tree().setCurrentItem(m_page.Tree().GetTreeItem(item)); }

    // Counts both highlight colours of the palette, because a tree without the focus may be drawn
    // with either the active or the inactive one.
    int Highlighted(const QImage& image, TreeItemId item)
    {
        const QPalette colors = m_page.Tree().palette();
        const QColor active = colors.color(QPalette::Active, QPalette::Highlight);
        const QColor inactive = colors.color(QPalette::Inactive, QPalette::Highlight);
        return CountPixels(image, m_page.Row(item),
                           [&](QColor c) { return IsNear(c, active, 4) || IsNear(c, inactive, 4); });
    }

    TreePage m_page;
    TreeItemId m_root = NoTreeItem, m_red = NoTreeItem, m_plain = NoTreeItem, m_default = NoTreeItem;
};

TEST_F(TreePaintTest, ASelectedColouredItemKeepsItsColourWhileTheFocusIsElsewhere)
{
    Select(m_red);
    m_page.FocusTree(false);
    ASSERT_FALSE(m_page.Tree().hasFocus());
    const QImage image = m_page.Grab();

    EXPECT_GT(CountPixels(image, m_page.Row(m_red), IsRed), 10);
    // Not one highlighted pixel in the whole row, although the item is still selected.
    EXPECT_EQ(Highlighted(image, m_red), 0);
    // The selected image stays: the item is only painted over, not unselected.
    EXPECT_TRUE(m_page.Tree().GetTreeItem(m_red)->isSelected());
}

TEST_F(TreePaintTest, ASelectedColouredItemShowsTheHighlightWhileTheTreeHasTheFocus)
{
    Select(m_red);
    m_page.FocusTree(true);
    ASSERT_TRUE(m_page.Tree().hasFocus());
    const QImage image = m_page.Grab();

    // With the focus the highlight wins: the text gives up its red as well, not just the
    // background.
    EXPECT_EQ(CountPixels(image, m_page.Row(m_red), IsRed), 0);
    EXPECT_GT(Highlighted(image, m_red), 50);
}

TEST_F(TreePaintTest, TheDefaultColourIsThePalettesTextColour)
{
    Select(m_default);
    m_page.FocusTree(false);
    const QImage image = m_page.Grab();

    const QColor text = m_page.Tree().palette().color(QPalette::Text);
    // The tolerance is wider than for the highlight, since smoothed letters blend into the
    // background at their edges.
    EXPECT_GT(CountPixels(image, m_page.Row(m_default), [&](QColor c) { return IsNear(c, text, 30); }), 10);
    EXPECT_EQ(Highlighted(image, m_default), 0);
}

TEST_F(TreePaintTest, AnItemNeverColouredIsDrawnAsTheStandardTreeDrawsIt)
{
    CCheckTreeCtrl& tree = m_page.Tree();
    for (bool bFocus : {false, true}) {
        Select(m_plain);
        m_page.FocusTree(bFocus);
        const QImage ours = m_page.Grab();
        // Kept to be put back: the same tree is drawn once with each delegate, so font, state and
        // layout are equal in both pictures.
        QAbstractItemDelegate* pOurs = tree.itemDelegate();
        QStyledItemDelegate standard;
        tree.setItemDelegate(&standard);
        const QImage theirs = m_page.Grab();
        // Must happen before the local delegate is destroyed at the end of the round;
        // setItemDelegate() does not take ownership of it.
        tree.setItemDelegate(pOurs);

        // Compared row by row, as the full pictures differ in the coloured row.
        EXPECT_EQ(ours.copy(m_page.Row(m_plain)), theirs.copy(m_page.Row(m_plain))) << bFocus;
        EXPECT_EQ(ours.copy(m_page.Row(m_root)), theirs.copy(m_page.Row(m_root))) << bFocus;
        // The coloured item is ours alone.
        EXPECT_NE(ours.copy(m_page.Row(m_red)), theirs.copy(m_page.Row(m_red))) << bFocus;
    }
}

} // namespace
