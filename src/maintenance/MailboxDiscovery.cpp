#include "maintenance/MailboxDiscovery.h"

#include "maintenance/AppContext.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <strings.h>

#include <array>
#include <vector>

namespace {

// Folders that hold the host's working files rather than mail folders.
constexpr std::array<const char*, 4> SkippedFolderNames = {"Tmp2123", "Temp", "Attachments", "samples"};

bool IsSkippedFolder(const std::string& strName)
{
    for (const char* pszSkipped : SkippedFolderNames) {
        if (::strcasecmp(strName.c_str(), pszSkipped) == 0)
            return true;
    }
    return false;
}

// The name without its index extension when it is an index file's name. Only
// the part from the last dot counts, compared case-sensitively, as the host
// writes it.
bool IndexFileStem(const std::string& strName, std::string* pstrStem)
{
    size_t nDot = strName.rfind('.');
    if (nDot == std::string::npos || strName.compare(nDot, std::string::npos, MailboxFormat::IndexExtension) != 0)
        return false;
    *pstrStem = strName.substr(0, nDot);
    return true;
}

} // namespace

void CMailboxDiscovery::FillMailboxTree(CTreeModel& tree, const std::string& strWorkingDir, int nOption)
{
    m_strWorkingDir = strWorkingDir;
    // Base paths are made by appending names, so the folder must end with
    // its separator even when a caller forgot it.
    if (!m_strWorkingDir.empty() && m_strWorkingDir.back() != '/')
        m_strWorkingDir += '/';
    tree.DeleteAllItems();
    m_mapItemName.clear();
    m_mapItemPath.clear();

    TreeItemId root = tree.InsertItem(RootItemText, ImageRoot, ImageRoot, NoTreeItem);
    // An unknown working directory has nothing below it; the process's
    // current folder is no stand-in for it.
    if (root != NoTreeItem && !m_strWorkingDir.empty())
        ScanFolder(tree, m_strWorkingDir, root, nOption);
}

void CMailboxDiscovery::ScanFolder(CTreeModel& tree, const std::string& strFolder, TreeItemId parent, int nOption)
{
    std::vector<DirEntry> arrEntries;
    if (!m_pEnv->ListDirectory(strFolder, &arrEntries))
        arrEntries.clear();
    ScanEntries(tree, strFolder, arrEntries, parent, nOption);
}

void CMailboxDiscovery::ScanEntries(CTreeModel& tree, const std::string& strFolder,
                                    const std::vector<DirEntry>& arrEntries, TreeItemId parent, int nOption)
{
    std::vector<std::string> arrFolderNames;
    std::vector<std::string> arrMailboxNames;
    for (const DirEntry& entry : arrEntries) {
        if (entry.bDirectory) {
            arrFolderNames.push_back(entry.strName);
            continue;
        }
        // A link to a folder is neither a folder to enter (it may lead back
        // up the tree) nor a file.
        if (entry.bSymlink && m_pEnv->IsDirectory(strFolder + entry.strName))
            continue;
        std::string strStem;
        if (IndexFileStem(entry.strName, &strStem))
            arrMailboxNames.push_back(strStem);
    }

    for (const std::string& strName : arrFolderNames) {
        // Each sub-folder is listed once; the listing both decides whether it
        // is shown and, when it is, supplies its contents.
        if (IsSkippedFolder(strName))
            continue;
        std::string strSubFolder = strFolder + strName + "/";
        std::vector<DirEntry> arrSubEntries;
        if (!m_pEnv->ListDirectory(strSubFolder, &arrSubEntries) || !HasEntries(strSubFolder, arrSubEntries))
            continue;
        TreeItemId folderItem = tree.InsertItem(strName, ImageFolder, ImageFolderSelected, parent);
        if (folderItem == NoTreeItem)
            continue;
        ScanEntries(tree, strSubFolder, arrSubEntries, folderItem, nOption);
        tree.SetItemColor(folderItem, TreeColorBlack);
        tree.SetCheck(folderItem, false);
    }

    for (const std::string& strName : arrMailboxNames) {
        std::string strBase = strFolder + strName;
        uint64_t nSize = 0;
        if (!m_pEnv->GetFileSize(strBase + std::string(MailboxFormat::DataExtension), &nSize))
            nSize = 0;
        TreeItemId item = tree.InsertItem(strName, ImageMailbox, ImageMailboxSelected, parent);
        if (item == NoTreeItem)
            continue;
        if (nSize > CompactionThreshold && nOption == OptionCompact) {
            tree.SetItemColor(item, TreeColorRed);
            tree.SetItemBold(item, true);
            tree.EnsureVisible(item);
            tree.SetCheck(item, true);
        } else {
            tree.SetItemColor(item, TreeColorBlack);
            tree.SetItemBold(item, false);
            tree.SetCheck(item, false);
        }
        // The temporary mailbox of compact and repair is shown, never processed.
        if (strName != FileNames::TempMailboxName) {
            m_mapItemName[item] = strName;
            m_mapItemPath[item] = strBase;
        }
    }

    tree.Expand(parent);
}

bool CMailboxDiscovery::FolderHasEntries(const std::string& strFolder)
{
    std::string strPath = strFolder.empty() || strFolder.back() == '/' ? strFolder : strFolder + "/";
    std::vector<DirEntry> arrEntries;
    return m_pEnv->ListDirectory(strPath, &arrEntries) && HasEntries(strPath, arrEntries);
}

bool CMailboxDiscovery::HasEntries(const std::string& strFolder, const std::vector<DirEntry>& arrEntries)
{
    for (const DirEntry& entry : arrEntries) {
        if (entry.bDirectory)
            return true;
        if (entry.bSymlink && m_pEnv->IsDirectory(strFolder + entry.strName))
            continue;
        if (!entry.bHidden)
            return true;
    }
    return false;
}
