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
// About the length of one JSON line, to size the output once.
constexpr size_t JsonLineSizeGuess = 256;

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

    // Fills *pRow with root's row and adds the rows below it to the list.
    // The mailboxes are measured all at once first.
    void AddTree(const MailboxTreeNode& root, ListRow* pRow)
    {
        std::vector<CMailboxStatistics::Mailbox> arrMailboxes;
        CollectMailboxes(root, &arrMailboxes);
        m_arrFigures = m_statistics.MeasureAll(arrMailboxes);
        m_nNextFigures = 0;
        Add(root, 0, pRow);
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
    // The mailboxes below node, in the order Add meets them.
    static void CollectMailboxes(const MailboxTreeNode& node, std::vector<CMailboxStatistics::Mailbox>* parrMailboxes)
    {
        if (node.nKind == MailboxNodeKind::Mailbox)
            parrMailboxes->push_back({node.strPath, node.nDataSize});
        for (const MailboxTreeNode& child : node.arrChildren)
            CollectMailboxes(child, parrMailboxes);
    }

    // Fills *pRow with node's row and adds the rows below it to the list;
    // the caller keeps node's row (the list, unless it is the root's).
    void Add(const MailboxTreeNode& node, int nDepth, ListRow* pRow)
    {
        ListRow& row = *pRow;
        row.nDepth = nDepth;
        row.strName = node.strName;
        row.strPath = node.strPath.substr(std::min(m_strWorkDir.size(), node.strPath.size()));
        if (node.nKind == MailboxNodeKind::Mailbox) {
            row.strKind = KindMailbox;
            MailboxFigures& figures = m_arrFigures[m_nNextFigures++];
            row.nDataSize = figures.nDataSize;
            row.nIndexSize = figures.nIndexSize;
            row.nReclaimable = figures.nReclaimable;
            row.nLive = figures.nLive;
            row.nDeleted = figures.nDeleted;
            row.strProblem = std::move(figures.strProblem);
            row.bMarked = node.bMarked && node.bProcessed;
            row.bProcessed = node.bProcessed;
            auto itWaiting = m_mapWaiting.find(node.strPath);
            if (itWaiting != m_mapWaiting.end()) {
                row.strWaitingCopy = itWaiting->second;
                m_mapWaiting.erase(itWaiting);
            }
            return;
        }
        row.strKind = node.nKind == MailboxNodeKind::Root ? KindRoot : KindFolder;
        for (const MailboxTreeNode& child : node.arrChildren) {
            ListRow childRow;
            Add(child, nDepth + 1, &childRow);
            row.nDataSize += childRow.nDataSize;
            row.nIndexSize += childRow.nIndexSize;
            row.nReclaimable += childRow.nReclaimable;
            row.nLive += childRow.nLive;
            row.nDeleted += childRow.nDeleted;
            m_arrRows.push_back(std::move(childRow));
        }
    }

    CMailboxStatistics m_statistics;
    // The figures of every mailbox, in the order Add meets them.
    std::vector<MailboxFigures> m_arrFigures;
    size_t m_nNextFigures = 0;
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

// Writes rows as JSON lines. One object, its keys made once, is refilled
// for every row: a list of thousands of rows then costs little more than its
// text.
class CJsonRowPrinter {
public:
    CJsonRowPrinter()
    {
        for (const char* pszKey : {KeyKind, KeyName, KeyPath})
            m_line[pszKey] = std::string();
        m_line[KeyDepth] = 0;
        m_line[KeySize] = uint64_t{0};
        m_line[KeyMarked] = false;
        m_line[KeyProcessed] = false;
        m_line[KeyLive] = 0;
        m_line[KeyDeleted] = 0;
        m_line[KeyIndexSize] = uint64_t{0};
        m_line[KeyReclaimable] = uint64_t{0};
        m_line[KeyWaiting] = false;
    }

    // Appends row's line to *pstrOut.
    void Print(const ListRow& row, std::string* pstrOut)
    {
        Text(KeyKind) = row.strKind;
        Text(KeyName) = CNameText::Escape(row.strName);
        // A folder's path is printed without its separator.
        if (row.strPath.empty() || row.strPath.back() != '/')
            Text(KeyPath) = CNameText::Escape(row.strPath);
        else
            Text(KeyPath) = CNameText::Escape(row.strPath.substr(0, row.strPath.size() - 1));
        m_line[KeyDepth] = row.nDepth;
        m_line[KeySize] = row.nDataSize;
        m_line[KeyMarked] = row.bMarked;
        m_line[KeyProcessed] = row.bProcessed;
        m_line[KeyLive] = row.nLive;
        m_line[KeyDeleted] = row.nDeleted;
        m_line[KeyIndexSize] = row.nIndexSize;
        m_line[KeyReclaimable] = row.nReclaimable;
        m_line[KeyWaiting] = !row.strWaitingCopy.empty();
        if (!row.strWaitingCopy.empty())
            m_line[KeyCopy] = CNameText::Escape(row.strWaitingCopy);
        if (!row.strProblem.empty())
            m_line[KeyProblem] = row.strProblem;
        pstrOut->append(m_line.dump()).push_back('\n');
        m_line.erase(KeyCopy);
        m_line.erase(KeyProblem);
    }

private:
    static constexpr const char* KeyKind = "kind";
    static constexpr const char* KeyName = "name";
    static constexpr const char* KeyPath = "path";
    static constexpr const char* KeyDepth = "depth";
    static constexpr const char* KeySize = "size";
    static constexpr const char* KeyMarked = "marked";
    static constexpr const char* KeyProcessed = "processed";
    static constexpr const char* KeyLive = "live";
    static constexpr const char* KeyDeleted = "deleted";
    static constexpr const char* KeyIndexSize = "index_size";
    static constexpr const char* KeyReclaimable = "reclaimable";
    static constexpr const char* KeyWaiting = "waiting";
    static constexpr const char* KeyCopy = "copy";
    static constexpr const char* KeyProblem = "problem";

    std::string& Text(const char* pszKey) { return m_line[pszKey].get_ref<std::string&>(); }

    nlohmann::ordered_json m_line = nlohmann::ordered_json::object();
};

int RunList(const GlobalOptions& global, const ListOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    CMailboxDiscovery discovery(pEnv);
    const MailboxTreeNode root = discovery.Discover(strWorkDir, OptionNames.at(options.strOption));
    std::map<std::string, std::string> mapWaiting;
    for (const PendingRestore& pending : CMailboxHandOver(strWorkDir, pEnv).ListPendingRestores())
        mapWaiting[pending.strMailbox] = pending.strTempBase;

    CListBuilder builder(pEnv, strWorkDir, std::move(mapWaiting));
    ListRow rootRow;
    builder.AddTree(root, &rootRow);
    rootRow.strPath.clear();
    const std::vector<ListRow> arrRows = builder.TakeRows();

    if (options.bJson) {
        // Written in one piece: a line at a time would cost a write each.
        CJsonRowPrinter printer;
        std::string strOut;
        strOut.reserve((arrRows.size() + 1) * JsonLineSizeGuess);
        printer.Print(rootRow, &strOut);
        for (const ListRow& row : arrRows)
            printer.Print(row, &strOut);
        std::cout << strOut;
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
