#include "ListCommand.h"

#include "ByteSize.h"
#include "ExitCodes.h"
#include "NameText.h"
#include "TextTable.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxStatistics.h"
#include "platform/Env.h"
#include "store/FileNames.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

constexpr const char* KindRoot = "root";
constexpr const char* KindFolder = "folder";
constexpr const char* KindMailbox = "mailbox";
constexpr const char* KindWaiting = "waiting";
constexpr const char* TotalRowText = "total";
constexpr const char* StateMarked = "marked for compaction";
constexpr const char* StateWaiting = "waiting to be restored from ";
constexpr const char* StateNotProcessed = "temporary, never processed";
constexpr const char* StateUnreadable = "unreadable: ";

const std::map<std::string, int> OptionNames = {
    {"compact", OptionCompact},
    {"backup", OptionBackup},
    {"repair", OptionRepair},
    {"clean", OptionCleanBackup},
};

struct ListOptions {
    std::string strOption = "compact";
    bool bJson = false;
    bool bBytes = false;
};

// One line of the list: a mailbox, a folder (its mailboxes summed), the root
// (everything summed) or a mailbox known only from a note that it waits.
struct ListRow {
    std::string strKind;
    std::string strName;
    // Below the working directory; folders end with the separator.
    std::string strPath;
    int nDepth = 0;
    uint64_t nDataSize = 0;
    uint64_t nIndexSize = 0;
    uint64_t nReclaimable = 0;
    int nLive = 0;
    int nDeleted = 0;
    bool bMarked = false;
    bool bProcessed = false;
    // Temporary base of the copy it waits in, or "".
    std::string strWaitingCopy;
    std::string strProblem;
};

class CListBuilder {
public:
    CListBuilder(CEnv* pEnv, std::string strWorkDir, std::map<std::string, std::string> mapWaiting)
        : m_statistics(pEnv), m_strWorkDir(std::move(strWorkDir)), m_mapWaiting(std::move(mapWaiting))
    {
    }

    // Adds node's row and those below it; returns node's row.
    ListRow Add(const MailboxTreeNode& node, int nDepth)
    {
        ListRow row;
        row.nDepth = nDepth;
        row.strName = node.strName;
        row.strPath = node.strPath.substr(std::min(m_strWorkDir.size(), node.strPath.size()));
        if (node.nKind == MailboxNodeKind::Mailbox) {
            row.strKind = KindMailbox;
            const MailboxFigures figures = m_statistics.Measure(node.strPath, node.nDataSize);
            row.nDataSize = figures.nDataSize;
            row.nIndexSize = figures.nIndexSize;
            row.nReclaimable = figures.nReclaimable;
            row.nLive = figures.nLive;
            row.nDeleted = figures.nDeleted;
            row.strProblem = figures.strProblem;
            row.bMarked = node.bMarked && node.bProcessed;
            row.bProcessed = node.bProcessed;
            auto itWaiting = m_mapWaiting.find(node.strPath);
            if (itWaiting != m_mapWaiting.end()) {
                row.strWaitingCopy = itWaiting->second;
                m_mapWaiting.erase(itWaiting);
            }
        } else {
            row.strKind = node.nKind == MailboxNodeKind::Root ? KindRoot : KindFolder;
            for (const MailboxTreeNode& child : node.arrChildren) {
                const ListRow childRow = Add(child, nDepth + 1);
                row.nDataSize += childRow.nDataSize;
                row.nIndexSize += childRow.nIndexSize;
                row.nReclaimable += childRow.nReclaimable;
                row.nLive += childRow.nLive;
                row.nDeleted += childRow.nDeleted;
            }
        }
        if (node.nKind != MailboxNodeKind::Root)
            m_arrRows.push_back(row);
        return row;
    }

    // The rows sorted by path, then one for each waiting mailbox the tree
    // does not show (its index may be the part that is missing).
    std::vector<ListRow> TakeRows()
    {
        std::sort(m_arrRows.begin(), m_arrRows.end(),
                  [](const ListRow& a, const ListRow& b) { return a.strPath < b.strPath; });
        for (const auto& [strMailbox, strCopy] : m_mapWaiting) {
            ListRow row;
            row.strKind = KindWaiting;
            row.strPath = strMailbox.empty() ? std::string()
                                             : strMailbox.substr(std::min(m_strWorkDir.size(), strMailbox.size()));
            row.strName = FileNames::NameOf(strMailbox);
            row.strWaitingCopy = strCopy;
            m_arrRows.push_back(row);
        }
        return std::move(m_arrRows);
    }

private:
    CMailboxStatistics m_statistics;
    std::string m_strWorkDir;
    std::map<std::string, std::string> m_mapWaiting;
    std::vector<ListRow> m_arrRows;
};

std::string StateText(const ListRow& row)
{
    std::vector<std::string> arrStates;
    if (row.bMarked)
        arrStates.push_back(StateMarked);
    if (!row.strWaitingCopy.empty())
        arrStates.push_back(StateWaiting + CNameText::Escape(FileNames::DataFileOf(row.strWaitingCopy)) + " and " +
                            CNameText::Escape(FileNames::IndexFileOf(row.strWaitingCopy)));
    if (row.strKind == KindMailbox && !row.bProcessed)
        arrStates.push_back(StateNotProcessed);
    if (!row.strProblem.empty())
        arrStates.push_back(StateUnreadable + row.strProblem);
    std::string strState;
    for (const std::string& strPart : arrStates)
        strState += (strState.empty() ? "" : "; ") + strPart;
    return strState;
}

nlohmann::ordered_json RowJson(const ListRow& row)
{
    nlohmann::ordered_json line = {
        {"kind", row.strKind},
        {"name", CNameText::Escape(row.strName)},
        {"path", CNameText::Escape(row.strPath.empty() || row.strPath.back() != '/'
                                       ? row.strPath
                                       : row.strPath.substr(0, row.strPath.size() - 1))},
        {"depth", row.nDepth},
        {"size", row.nDataSize},
        {"marked", row.bMarked},
        {"processed", row.bProcessed},
        {"live", row.nLive},
        {"deleted", row.nDeleted},
        {"index_size", row.nIndexSize},
        {"reclaimable", row.nReclaimable},
        {"waiting", !row.strWaitingCopy.empty()},
    };
    if (!row.strWaitingCopy.empty())
        line["copy"] = CNameText::Escape(row.strWaitingCopy);
    if (!row.strProblem.empty())
        line["problem"] = row.strProblem;
    return line;
}

int RunList(const GlobalOptions& global, const ListOptions& options)
{
    CEnv* pEnv = CEnv::Default();
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    CMailboxDiscovery discovery(pEnv);
    const MailboxTreeNode root = discovery.Discover(strWorkDir, OptionNames.at(options.strOption));
    std::map<std::string, std::string> mapWaiting;
    for (const PendingRestore& pending : CMailboxHandOver(strWorkDir, pEnv).ListPendingRestores())
        mapWaiting[pending.strMailbox] = pending.strTempBase;

    CListBuilder builder(pEnv, strWorkDir, std::move(mapWaiting));
    ListRow rootRow = builder.Add(root, 0);
    rootRow.strPath.clear();
    const std::vector<ListRow> arrRows = builder.TakeRows();

    if (options.bJson) {
        std::cout << RowJson(rootRow).dump() << '\n';
        for (const ListRow& row : arrRows)
            std::cout << RowJson(row).dump() << '\n';
    } else {
        CTextTable table({false, true, true, true, true, false});
        table.AddRow({"MAILBOX", "LIVE", "DELETED", "SIZE", "RECLAIMABLE", "STATE"});
        const auto addRow = [&table, &options](const std::string& strName, const ListRow& row) {
            const bool bFigures = row.strKind != KindWaiting;
            table.AddRow({strName, bFigures ? std::to_string(row.nLive) : "",
                          bFigures ? std::to_string(row.nDeleted) : "",
                          bFigures ? CByteSize::Text(row.nDataSize, options.bBytes) : "",
                          bFigures ? CByteSize::Text(row.nReclaimable, options.bBytes) : "", StateText(row)});
        };
        for (const ListRow& row : arrRows)
            addRow(row.strPath.empty() ? std::string("(unreadable note)") : CNameText::Escape(row.strPath), row);
        addRow(TotalRowText, rootRow);
        table.Print(std::cout);
    }
    std::cout.flush();
    return std::cout ? ExitSuccess : ExitFailed;
}

} // namespace

void AddListCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    auto pList = std::make_shared<ListOptions>();
    CLI::App* pCommand = app.add_subcommand("list", "Show the installation's mailboxes with their figures");
    pCommand->add_option("--option", pList->strOption, "The operation the mailboxes are marked for")
        ->check(CLI::IsMember({"compact", "backup", "repair", "clean"}));
    pCommand->add_flag("--json", pList->bJson, "One JSON object per line: the root, then each entry by path");
    pCommand->add_flag("--bytes", pList->bBytes, "Sizes in exact bytes");
    pCommand->callback([pGlobal, pList, &nExitCode] { nExitCode = RunList(*pGlobal, *pList); });
}
