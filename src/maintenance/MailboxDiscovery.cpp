#include "maintenance/MailboxDiscovery.h"

#include "maintenance/AppContext.h"
#include "maintenance/BackupManifest.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <utility>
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

// A listing examines the data files as it goes: a mailbox's size then costs
// no lookup of its path.
bool IsDataFileName(std::string_view strName)
{
    return strName.ends_with(MailboxFormat::DataExtension);
}

// The data-file entries of a listing, by name, for the mailboxes found in it.
class CDataFileEntries {
public:
    explicit CDataFileEntries(const std::vector<DirEntry>& arrEntries)
    {
        for (const DirEntry& entry : arrEntries) {
            if (!entry.bDirectory && IsDataFileName(entry.strName))
                m_arrEntries.push_back(&entry);
        }
        std::sort(m_arrEntries.begin(), m_arrEntries.end(),
                  [](const DirEntry* a, const DirEntry* b) { return a->strName < b->strName; });
    }

    // The entry named strName, or null when the listing had none.
    const DirEntry* Find(const std::string& strName) const
    {
        auto it = std::lower_bound(
            m_arrEntries.begin(), m_arrEntries.end(), strName,
            [](const DirEntry* pEntry, const std::string& strWanted) { return pEntry->strName < strWanted; });
        return it != m_arrEntries.end() && (*it)->strName == strName ? *it : nullptr;
    }

private:
    std::vector<const DirEntry*> m_arrEntries;
};

} // namespace

MailboxTreeNode CMailboxDiscovery::Discover(const std::string& strWorkingDir, int nOption, const MailboxFound& fnFound)
{
    std::string strFolder = strWorkingDir;
    // Base paths are made by appending names, so the folder must end with
    // its separator even when a caller forgot it.
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    MailboxTreeNode root;
    root.nKind = MailboxNodeKind::Root;
    root.strName = RootItemText;
    root.strPath = strFolder;
    // An unknown working directory has nothing below it; the process's
    // current folder is no stand-in for it.
    if (strFolder.empty())
        return root;
    m_strWorkingDir = strFolder;
    std::vector<DirEntry> arrEntries;
    if (!m_pEnv->ListDirectory(strFolder, &arrEntries, &root.listStatus, IsDataFileName)) {
        if (root.listStatus.IsOk())
            root.listStatus = CStatus::Failure(FileErrorCause::Generic, strFolder);
        return root;
    }
    ScanEntries(strFolder, arrEntries, nOption, fnFound, &root);
    return root;
}

MailboxTables CMailboxDiscovery::FillMailboxTree(CTreeModel& tree, const std::string& strWorkingDir, int nOption)
{
    const MailboxTreeNode root = Discover(strWorkingDir, nOption);
    CMailboxTreeFiller filler;
    filler.Fill(tree, root);
    return {std::move(filler.m_mapItemName), std::move(filler.m_mapItemPath), root.strPath};
}

std::vector<MailboxTreeNode> CMailboxDiscovery::ProcessedMailboxes(const MailboxTreeNode& root)
{
    std::vector<MailboxTreeNode> arrMailboxes;
    const std::function<void(const MailboxTreeNode&)> collect = [&](const MailboxTreeNode& node) {
        for (const MailboxTreeNode& child : node.arrChildren) {
            if (child.nKind == MailboxNodeKind::Folder)
                collect(child);
            else if (child.bProcessed)
                arrMailboxes.push_back(child);
        }
    };
    collect(root);
    return arrMailboxes;
}

std::vector<MailboxTreeNode> CMailboxDiscovery::UnreadableFolders(const MailboxTreeNode& root)
{
    std::vector<MailboxTreeNode> arrFolders;
    const std::function<void(const MailboxTreeNode&)> collect = [&](const MailboxTreeNode& node) {
        if (!node.listStatus.IsOk())
            arrFolders.push_back(node);
        for (const MailboxTreeNode& child : node.arrChildren) {
            if (child.nKind != MailboxNodeKind::Mailbox)
                collect(child);
        }
    };
    collect(root);
    return arrFolders;
}

void CMailboxDiscovery::ScanEntries(const std::string& strFolder, const std::vector<DirEntry>& arrEntries, int nOption,
                                    const MailboxFound& fnFound, MailboxTreeNode* pNode)
{
    std::vector<std::string> arrFolderNames;
    // Each mailbox's name, and whether its index file is a symbolic link.
    std::vector<std::pair<std::string, bool>> arrMailboxNames;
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
            arrMailboxNames.emplace_back(std::move(strStem), entry.bSymlink);
    }
    // A listing comes in the file system's own order, which on most Linux
    // file systems is no order at all: names are taken in byte order, so the
    // tree and every run go through a folder alike on every disk.
    std::sort(arrFolderNames.begin(), arrFolderNames.end());
    std::sort(arrMailboxNames.begin(), arrMailboxNames.end());

    for (const std::string& strName : arrFolderNames) {
        // Each sub-folder is listed once; the listing both decides whether it
        // is shown and, when it is, supplies its contents.
        if (IsSkippedFolder(strName))
            continue;
        std::string strSubFolder = strFolder + strName + "/";
        std::vector<DirEntry> arrSubEntries;
        MailboxTreeNode folder;
        folder.nKind = MailboxNodeKind::Folder;
        folder.strName = strName;
        folder.strPath = strSubFolder;
        // A folder that cannot be read may hold mail: it is shown with why,
        // never left out as if it were empty.
        if (!m_pEnv->ListDirectory(strSubFolder, &arrSubEntries, &folder.listStatus, IsDataFileName)) {
            if (folder.listStatus.IsOk())
                folder.listStatus = CStatus::Failure(FileErrorCause::Generic, strSubFolder);
            folder.bBackups =
                pNode->bBackups || CBackupManifest::IsBackupFolder(strSubFolder, arrSubEntries, m_strWorkingDir);
            pNode->arrChildren.push_back(std::move(folder));
            continue;
        }
        if (!HasEntries(strSubFolder, arrSubEntries))
            continue;
        folder.bBackups =
            pNode->bBackups || CBackupManifest::IsBackupFolder(strSubFolder, arrSubEntries, m_strWorkingDir);
        ScanEntries(strSubFolder, arrSubEntries, nOption, fnFound, &folder);
        pNode->arrChildren.push_back(std::move(folder));
    }

    const CDataFileEntries dataFiles(arrEntries);
    for (const auto& [strName, bIndexLink] : arrMailboxNames) {
        MailboxTreeNode mailbox;
        mailbox.nKind = MailboxNodeKind::Mailbox;
        mailbox.strName = strName;
        mailbox.strPath = strFolder + strName;
        // A data file that went away since the listing, or is no regular
        // file, has no size to show.
        const DirEntry* pData = dataFiles.Find(FileNames::DataFileOf(strName));
        mailbox.nDataSize = pData && pData->bExamined && pData->status.bRegular ? pData->status.nSize : 0;
        mailbox.bDataLink = pData && pData->bSymlink;
        mailbox.bIndexLink = bIndexLink;
        mailbox.bBackups = pNode->bBackups;
        mailbox.bMarked = mailbox.nDataSize > CompactionThreshold && nOption == OptionCompact && !mailbox.bBackups;
        // The temporary mailbox of compact and repair is shown, never processed.
        mailbox.bProcessed = strName != FileNames::TempMailboxName;
        if (fnFound)
            fnFound(mailbox);
        pNode->arrChildren.push_back(std::move(mailbox));
    }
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
