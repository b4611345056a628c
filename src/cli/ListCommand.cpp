#include "ListCommand.h"

#include "ByteSize.h"
#include "ExitCodes.h"
#include "JsonText.h"
#include "NameText.h"
#include "TextTable.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxFiguresQueue.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/MailboxStatistics.h"
#include "platform/Env.h"
#include "store/FileNames.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

constexpr const char* KindRoot = "root";
constexpr const char* KindFolder = "folder";
constexpr const char* KindMailbox = "mailbox";
constexpr const char* KindWaiting = "waiting";
constexpr const char* KindLeftCopy = "left copy";
constexpr const char* TotalRowText = "total";
constexpr const char* StateMarked = "marked for compaction";
constexpr const char* StateWaiting = "waiting to be restored from ";
constexpr const char* StateNotProcessed = "temporary, never processed";
constexpr const char* StateUnreadable = "unreadable: ";
constexpr const char* StateBackupFolder = "backup folder";
constexpr const char* StateBackupCopy = "backup copy";
constexpr const char* StateLeftCopy = "second copy of ";
constexpr const char* StateLeftCopyUnknown = "second copy of a mailbox";
constexpr const char* StateLeftCopyEnd = ", left by a finished compact or repair";
constexpr const char* StateRefused = "refused by every run: ";
// About the length of one JSON line, to size the output once.
constexpr size_t JsonLineSizeGuess = 256;
// Fewer rows than this are printed on the calling thread alone.
constexpr size_t SplitPrintFrom = 2048;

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
    bool bNames = false;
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
    // A folder of backup copies, or a copy in one.
    bool bBackups = false;
    // A left copy: the mailbox it is a copy of ("" when unknown).
    std::string strCopyOf;
    // Temporary base of the copy it waits in, or "".
    std::string strWaitingCopy;
    std::string strProblem;
    // Why every run and append leaves the mailbox alone, or "".
    std::string strRefused;
};

class CListBuilder {
public:
    CListBuilder(CEnv* pEnv, std::string strWorkDir, std::map<std::string, std::string> mapWaiting)
        : m_statistics(pEnv),
          m_queue(m_statistics),
          m_strWorkDir(std::move(strWorkDir)),
          m_mapWaiting(std::move(mapWaiting))
    {
    }

    // Queues a mailbox discovery has just found, to be measured while the
    // rest of the tree is found.
    void Found(const MailboxTreeNode& mailbox)
    {
        m_mapFiguresPlace[mailbox.strPath] = m_queue.Add(mailbox.strPath, mailbox.nDataSize);
    }

    // Fills *pRow with root's row and adds the rows below it to the list,
    // once every mailbox Found was given is measured.
    void AddTree(const MailboxTreeNode& root, ListRow* pRow)
    {
        m_arrFigures = m_queue.Finish();
        // Sized once: rows are large, and tens of thousands of them moved
        // at every growth cost more than measuring a small mailbox.
        m_arrRows.reserve(NodesBelow(root) + m_mapWaiting.size());
        Add(root, 0, pRow);
    }

    // The rows in path order, then one for each waiting mailbox the tree
    // does not show (its index may be the part that is missing), then one
    // for each copy a finished run left in "Temp/".
    std::vector<ListRow> TakeRows(const std::vector<LeftCopy>& arrLeftCopies)
    {
        for (const auto& [strMailbox, strCopy] : m_mapWaiting) {
            ListRow row;
            row.strKind = KindWaiting;
            row.strPath = strMailbox.empty() ? std::string()
                                             : strMailbox.substr(std::min(m_strWorkDir.size(), strMailbox.size()));
            row.strName = FileNames::NameOf(strMailbox);
            row.strWaitingCopy = strCopy;
            m_arrRows.push_back(row);
        }
        for (const LeftCopy& copy : arrLeftCopies) {
            ListRow row;
            row.strKind = KindLeftCopy;
            row.strPath = copy.strTempBase.substr(std::min(m_strWorkDir.size(), copy.strTempBase.size()));
            row.strName = FileNames::NameOf(copy.strTempBase);
            row.nDataSize = copy.nDataSize;
            row.nIndexSize = copy.nIndexSize;
            row.strCopyOf = copy.strMailbox.substr(
                copy.strMailbox.compare(0, m_strWorkDir.size(), m_strWorkDir) == 0 ? m_strWorkDir.size() : 0);
            m_arrRows.push_back(row);
        }
        return std::move(m_arrRows);
    }

private:
    // Fills *pRow with node's row and adds the rows below it to the list;
    // the caller keeps node's row (the list, unless it is the root's).
    void Add(const MailboxTreeNode& node, int nDepth, ListRow* pRow)
    {
        ListRow& row = *pRow;
        row.nDepth = nDepth;
        row.strName = node.strName;
        row.bBackups = node.bBackups;
        row.strPath = node.strPath.substr(std::min(m_strWorkDir.size(), node.strPath.size()));
        if (node.nKind == MailboxNodeKind::Mailbox) {
            row.strKind = KindMailbox;
            MailboxFigures& figures = m_arrFigures[m_mapFiguresPlace.at(node.strPath)];
            row.nDataSize = figures.nDataSize;
            row.nIndexSize = figures.nIndexSize;
            row.nReclaimable = figures.nReclaimable;
            row.nLive = figures.nLive;
            row.nDeleted = figures.nDeleted;
            row.strProblem = std::move(figures.strProblem);
            row.strRefused = MailboxReasons::LinkedFile(node.strPath, node.bDataLink, node.bIndexLink);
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
        if (!node.listStatus.IsOk())
            row.strProblem = node.listStatus.Text();
        for (size_t nChild : ChildrenByPath(node)) {
            // The child's place is taken before the rows below it, whose sums
            // its row needs first.
            const size_t nPlace = m_arrRows.size();
            m_arrRows.emplace_back();
            ListRow childRow;
            Add(node.arrChildren[nChild], nDepth + 1, &childRow);
            m_arrRows[nPlace] = std::move(childRow);
            // Copies are no mail of the folders above their backup folder.
            const ListRow& added = m_arrRows[nPlace];
            if (added.bBackups && !row.bBackups)
                continue;
            row.nDataSize += added.nDataSize;
            row.nIndexSize += added.nIndexSize;
            row.nReclaimable += added.nReclaimable;
            row.nLive += added.nLive;
            row.nDeleted += added.nDeleted;
        }
    }

    static size_t NodesBelow(const MailboxTreeNode& node)
    {
        size_t nNodes = node.arrChildren.size();
        for (const MailboxTreeNode& child : node.arrChildren)
            nNodes += NodesBelow(child);
        return nNodes;
    }

    // The indices of node's children in the order of their paths. A
    // folder's path ends with its separator and every path below it starts
    // with that, so children taken in this order, each followed by the rows
    // below it, list the whole tree in path order: no sort of all the rows
    // (long paths with long shared beginnings) is needed.
    static std::vector<size_t> ChildrenByPath(const MailboxTreeNode& node)
    {
        std::vector<std::string> arrKeys;
        arrKeys.reserve(node.arrChildren.size());
        for (const MailboxTreeNode& child : node.arrChildren)
            arrKeys.push_back(child.nKind == MailboxNodeKind::Folder ? child.strName + '/' : child.strName);
        std::vector<size_t> arrOrder(node.arrChildren.size());
        std::iota(arrOrder.begin(), arrOrder.end(), size_t{0});
        std::sort(arrOrder.begin(), arrOrder.end(), [&arrKeys](size_t a, size_t b) { return arrKeys[a] < arrKeys[b]; });
        return arrOrder;
    }

    CMailboxStatistics m_statistics;
    CMailboxFiguresQueue m_queue;
    // Mailbox base path -> its place in m_arrFigures, which holds the
    // figures in the order the mailboxes were found.
    std::unordered_map<std::string, size_t> m_mapFiguresPlace;
    std::vector<MailboxFigures> m_arrFigures;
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
    if (row.bBackups)
        arrStates.push_back(row.strKind == KindMailbox ? StateBackupCopy : StateBackupFolder);
    if (row.strKind == KindLeftCopy)
        arrStates.push_back((row.strCopyOf.empty() ? std::string(StateLeftCopyUnknown)
                                                   : StateLeftCopy + CNameText::Escape(row.strCopyOf)) +
                            StateLeftCopyEnd);
    if (!row.strProblem.empty())
        arrStates.push_back(StateUnreadable + row.strProblem);
    if (!row.strRefused.empty())
        arrStates.push_back(StateRefused + row.strRefused);
    std::string strState;
    for (const std::string& strPart : arrStates)
        strState += (strState.empty() ? "" : "; ") + strPart;
    return strState;
}

// Writes rows as JSON lines. One object, its keys made once, is refilled
// for every row, its values reached through pointers kept from the start
// rather than looked up by key: a list of thousands of rows then costs
// little more than its text.
class CJsonRowPrinter {
public:
    CJsonRowPrinter()
    {
        // Room for the optional keys too, so that adding them never moves the
        // values the pointers point at (the object keeps its keys in a vector,
        // in the order they were added).
        m_line.get_ref<nlohmann::ordered_json::object_t&>().reserve(FieldCount + 5);
        for (size_t nField = 0; nField < FieldCount; ++nField)
            m_arrValues[nField] = &m_line[FieldKeys[nField]];
        Value(Schema) = JsonSchemaVersion;
        for (Field field : {Kind, Name, Path})
            Value(field) = std::string();
        Value(Depth) = 0;
        Value(Live) = 0;
        Value(Deleted) = 0;
        for (Field field : {Size, DataSize, IndexSize, Reclaimable})
            Value(field) = uint64_t{0};
        for (Field field : {Marked, Processed, Waiting})
            Value(field) = false;
    }

    // Appends row's line to *pstrOut.
    void Print(const ListRow& row, std::string* pstrOut)
    {
        Text(Kind) = row.strKind;
        Text(Name) = CNameText::Escape(row.strName);
        // A folder's path is printed without its separator.
        if (row.strPath.empty() || row.strPath.back() != '/')
            Text(Path) = CNameText::Escape(row.strPath);
        else
            Text(Path) = CNameText::Escape(row.strPath.substr(0, row.strPath.size() - 1));
        Value(Depth) = row.nDepth;
        // "size" is the pair's, as in every JSON output; its parts beside it.
        Value(Size) = row.nDataSize + row.nIndexSize;
        Value(DataSize) = row.nDataSize;
        Value(Marked) = row.bMarked;
        Value(Processed) = row.bProcessed;
        Value(Live) = row.nLive;
        Value(Deleted) = row.nDeleted;
        Value(IndexSize) = row.nIndexSize;
        Value(Reclaimable) = row.nReclaimable;
        Value(Waiting) = !row.strWaitingCopy.empty();
        if (!row.strWaitingCopy.empty())
            m_line[KeyCopy] = CNameText::Escape(row.strWaitingCopy);
        if (row.bBackups)
            m_line[KeyBackup] = true;
        if (row.strKind == KindLeftCopy)
            m_line[KeyCopyOf] = CNameText::Escape(row.strCopyOf);
        if (!row.strProblem.empty())
            m_line[KeyProblem] = row.strProblem;
        if (!row.strRefused.empty())
            m_line[KeyRefused] = row.strRefused;
        pstrOut->append(m_line.dump()).push_back('\n');
        if (!row.strWaitingCopy.empty())
            m_line.erase(KeyCopy);
        if (!row.strProblem.empty())
            m_line.erase(KeyProblem);
        if (row.bBackups)
            m_line.erase(KeyBackup);
        if (row.strKind == KindLeftCopy)
            m_line.erase(KeyCopyOf);
        if (!row.strRefused.empty())
            m_line.erase(KeyRefused);
    }

private:
    // The keys every line has, in the order they are printed.
    enum Field : size_t {
        Schema,
        Kind,
        Name,
        Path,
        Depth,
        Size,
        DataSize,
        Marked,
        Processed,
        Live,
        Deleted,
        IndexSize,
        Reclaimable,
        Waiting,
        FieldCount
    };
    static constexpr std::array<const char*, FieldCount> FieldKeys = {
        JsonSchemaKey, "kind",      "name", "path",    "depth",      "size",        "data_size",
        "marked",      "processed", "live", "deleted", "index_size", "reclaimable", "waiting"};
    // Keys only some lines have, after the others.
    static constexpr const char* KeyCopy = "copy";
    static constexpr const char* KeyProblem = "problem";
    static constexpr const char* KeyCopyOf = "copy_of";
    static constexpr const char* KeyBackup = "backup";
    static constexpr const char* KeyRefused = "refused";

    nlohmann::ordered_json& Value(Field field) { return *m_arrValues[field]; }
    std::string& Text(Field field) { return Value(field).get_ref<std::string&>(); }

    nlohmann::ordered_json m_line = nlohmann::ordered_json::object();
    std::array<nlohmann::ordered_json*, FieldCount> m_arrValues{};
};

// The JSON lines of rows [nFrom, nTo).
std::string JsonLines(const std::vector<ListRow>& arrRows, size_t nFrom, size_t nTo)
{
    CJsonRowPrinter printer;
    std::string strOut;
    strOut.reserve((nTo - nFrom) * JsonLineSizeGuess);
    for (size_t n = nFrom; n < nTo; ++n)
        printer.Print(arrRows[n], &strOut);
    return strOut;
}

// The root's line, then every row's. A long list is printed in two halves at
// once: the text of a line costs about as much as measuring its mailbox.
std::string JsonLines(const ListRow& rootRow, const std::vector<ListRow>& arrRows)
{
    std::string strOut;
    CJsonRowPrinter().Print(rootRow, &strOut);
    size_t nHalf = arrRows.size();
    std::string strSecondHalf;
    std::thread helper;
    if (arrRows.size() >= SplitPrintFrom) {
        try {
            helper = std::thread([&arrRows, &strSecondHalf, nFrom = arrRows.size() / 2] {
                strSecondHalf = JsonLines(arrRows, nFrom, arrRows.size());
            });
            nHalf = arrRows.size() / 2;
        } catch (const std::system_error&) {
            nHalf = arrRows.size();
        }
    }
    strOut += JsonLines(arrRows, 0, nHalf);
    if (helper.joinable()) {
        helper.join();
        strOut += strSecondHalf;
    }
    return strOut;
}

// Every folder (ending with the separator) and mailbox below node, one name
// a line as the runs take them back, without measuring a mailbox.
void AppendNames(const MailboxTreeNode& node, size_t nWorkDirSize, std::string* pstrOut)
{
    for (const MailboxTreeNode& child : node.arrChildren) {
        *pstrOut += CNameText::Escape(child.strPath.substr(std::min(nWorkDirSize, child.strPath.size()))) + '\n';
        AppendNames(child, nWorkDirSize, pstrOut);
    }
}

int RunList(const GlobalOptions& global, const ListOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    if (options.bNames) {
        std::string strNames;
        AppendNames(CMailboxDiscovery(pEnv).Discover(strWorkDir, OptionNames.at(options.strOption)), strWorkDir.size(),
                    &strNames);
        std::cout << strNames;
        std::cout.flush();
        return std::cout ? ExitSuccess : ExitFailed;
    }
    std::map<std::string, std::string> mapWaiting;
    for (const PendingRestore& pending : CMailboxHandOver(strWorkDir, pEnv).ListPendingRestores())
        mapWaiting[pending.strMailbox] = pending.strTempBase;

    CListBuilder builder(pEnv, strWorkDir, std::move(mapWaiting));
    CMailboxDiscovery discovery(pEnv);
    const MailboxTreeNode root =
        discovery.Discover(strWorkDir, OptionNames.at(options.strOption),
                           [&builder](const MailboxTreeNode& mailbox) { builder.Found(mailbox); });
    ListRow rootRow;
    builder.AddTree(root, &rootRow);
    rootRow.strPath.clear();
    const std::vector<ListRow> arrRows = builder.TakeRows(CMailboxHandOver(strWorkDir, pEnv).ListLeftCopies());

    if (options.bJson) {
        // Written in one piece: a line at a time would cost a write each.
        std::cout << JsonLines(rootRow, arrRows);
    } else {
        CTextTable table({false, true, true, true, true, false});
        table.AddRow({"MAILBOX", "LIVE", "DELETED", "SIZE", "RECLAIMABLE", "STATE"});
        const auto addRow = [&table, &options](const std::string& strName, const ListRow& row) {
            const bool bFigures = row.strKind != KindWaiting && row.strKind != KindLeftCopy;
            table.AddRow({strName, bFigures ? std::to_string(row.nLive) : "",
                          bFigures ? std::to_string(row.nDeleted) : "",
                          row.strKind != KindWaiting ? CByteSize::Text(row.nDataSize, options.bBytes) : "",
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
    pCommand
        ->add_flag("--names", pList->bNames,
                   "Only the names of the folders (ending with /) and mailboxes, one a line, as the other commands "
                   "take them")
        ->excludes("--json")
        ->excludes("--bytes");
    pCommand->callback([pGlobal, pList, &nExitCode] { nExitCode = RunList(*pGlobal, *pList); });
}
