/*
 * Runs the show and add commands on one mailbox. AddStoreCommands registers both with CLI11; the
 * callback of the one parsed hands its filled options to RunShow or RunAdd and stores the status
 * they return. Both turn BASE into a path with ResolveBase, check the files before opening them,
 * and open the mailbox with a CHeldReporter in place of the shared reporter. RunShow then walks
 * the message numbers and prints through PrintMessage, while RunAdd has read its input files
 * beforehand and appends and flushes. Results go to standard output, reasons to standard error.
 */
#include "StoreCommands.h"

#include "ExitCodes.h"
#include "JsonText.h"
#include "NameText.h"
#include "WorkingDirectory.h"

#include "headers/HeaderFields.h"
#include "headers/ZonedDate.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/RunScope.h"
#include "platform/Env.h"
#include "platform/FileErrorReporter.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/PairSignature.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>

namespace {

constexpr const char* ErrorPrefix = "pelloquin: ";

struct ShowOptions {
    std::string strBase;
    bool bJson = false;
};

struct AddOptions {
    std::string strBase;
    std::string strHeaderFile;
    std::string strBodyFile;
    std::vector<std::string> arrAttachFiles;
    uint32_t dwState = 0;
};

// Holds back what the store reports while a command opens a mailbox, so the
// command tells each failure once, in its own words.
class CHeldReporter final : public CFileErrorReporter {
public:
    // Needed because declaring the copy constructor below suppresses the implicit default one.
    CHeldReporter() = default;
    // Into hands out this object's address, and a copy would not receive the reports sent there.
    CHeldReporter(const CHeldReporter&) = delete;
    CHeldReporter& operator=(const CHeldReporter&) = delete;

    void ReportFileError(const CStatus& status) override { m_arrTexts.push_back(status.BoxText()); }

    // The services with this reporter in place of theirs.
    Services Into(Services services)
    {
        // Services is taken by value, so the caller's own set keeps its reporter. The mailbox gets
        // a plain pointer, so the reporter has to be declared before the mailbox and outlive it.
        services.pErrorReporter = this;
        return services;
    }

    // The reported texts, or else the mailbox's own account of its failure.
    void PrintReasons(const CMailbox& mailbox) const
    {
        for (const std::string& strText : m_arrTexts)
            std::cerr << ErrorPrefix << strText << '\n';
        // The mailbox's own text is the fallback only: printing it after reported texts could tell
        // the same failure twice.
        if (m_arrTexts.empty() && !mailbox.GetErrorText().empty())
            std::cerr << ErrorPrefix << mailbox.GetErrorText() << '\n';
    }

private:
    std::vector<std::string> m_arrTexts;
};

// BASE as given when it is a path (absolute, "./..." or "../...") or names an
// existing mailbox from here; otherwise the mailbox of that name below the
// working directory, when one is known and the mailbox exists there or
// (bCreating: it may be new) its folder does.
std::string ResolveBase(CEnv* pEnv, const GlobalOptions& global, const std::string& strGiven, bool bCreating)
{
    // Names are printed escaped, so undoing the escapes here lets a name be given back just as it
    // was printed.
    const std::string strBase = CNameText::Unescape(strGiven);
    const bool bExplicitPath =
        strBase.empty() || strBase[0] == '/' || strBase.rfind("./", 0) == 0 || strBase.rfind("../", 0) == 0;
    // An explicit path is never looked up below the working directory. Any other name prefers a
    // mailbox found from the current folder, even if the working directory holds one of the same
    // name.
    if (bExplicitPath || pEnv->PathExists(FileNames::IndexFileOf(strBase)))
        return strBase;
    std::string strWorkDir;
    // Asked quietly: having no working directory is no error here, since BASE may still be meant
    // as given.
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir, true))
        return strBase;
    // ResolveWorkingDir ends the folder with the separator, so plain joining works: "/mail/" and
    // "Customers/A" give "/mail/Customers/A".
    const std::string strBelow = strWorkDir + strBase;
    if (pEnv->PathExists(FileNames::IndexFileOf(strBelow)))
        return strBelow;
    if (bCreating && pEnv->IsDirectory(FileNames::FolderOf(strBelow)))
        return strBelow;
    // Nothing was found, so the name goes back as given: show then names it in its message, and
    // add works relative to the current folder.
    return strBase;
}

std::string ByteRangeText(uint64_t nOffset, uint64_t nLength)
{
    // Both ends are inclusive: offset 100 with length 50 reads "bytes 100..149".
    return "bytes " + std::to_string(nOffset) + ".." + std::to_string(nOffset + nLength - 1);
}

// The index keeps a date without its zone; the header's own date keeps it.
nlohmann::ordered_json ZonedDateJson(const std::string& strHeader)
{
    const std::string strIso = ZonedIsoDate(CHeaderFields(strHeader).GetRawDate());
    // A default-built JSON value is null, so a header that yields no ISO date gives null instead
    // of an empty string.
    return strIso.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strIso);
}

void PrintMessage(CMailbox& mailbox, int n, const IndexRecord& record, bool bJson)
{
    std::vector<std::string> arrAttachments;
    mailbox.GetAttachments(arrAttachments, n);
    if (bJson) {
        // The ordered type keeps the keys in the order written here. "attachments" starts as an
        // empty array, so the key is present even when there are none.
        nlohmann::ordered_json message = {
            {JsonSchemaKey, JsonSchemaVersion},
            {"number", n},
            {"offset", record.dwDataOffset},
            {"length", record.dwDataLength},
            {"date", BytesToJsonText(record.strDate)},
            {"date_zoned", ZonedDateJson(mailbox.GetHeader(n))},
            {"state", record.dwState},
            {"flags", record.dwFlags},
            {"status", record.dwStatus},
            {"extra", record.dwExtra},
            {"from", BytesToJsonText(record.strFrom)},
            {"subject", BytesToJsonText(record.strSubject)},
            {"header", BytesToJsonText(mailbox.GetHeader(n))},
            {"body", BytesToJsonText(mailbox.GetBody(n))},
            {"attachments", nlohmann::ordered_json::array()},
        };
        for (const std::string& strAttachment : arrAttachments)
            message["attachments"].push_back(BytesToJsonText(strAttachment));
        // Without an indent, dump() adds no line breaks and escapes those inside strings, so each
        // message stays on one line.
        std::cout << message.dump() << '\n';
        return;
    }
    std::cout << n << '\t' << record.strDate << '\t' << record.strFrom << '\t' << record.strSubject << '\t'
              << record.dwDataLength << " bytes";
    if (!arrAttachments.empty())
        std::cout << ", " << arrAttachments.size() << " attachment(s)";
    std::cout << '\n';
}

int RunShow(const GlobalOptions& global, const ShowOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    const std::string strBase = ResolveBase(pEnv, global, options.strBase, false);
    const std::string strIndex = strBase + std::string(MailboxFormat::IndexExtension);
    const std::string strData = strBase + std::string(MailboxFormat::DataExtension);
    // Tested before anything else, so that a mistyped BASE ends as bad usage, while an index that
    // exists but cannot be used ends as failed.
    if (!pEnv->PathExists(strIndex)) {
        std::cerr << ErrorPrefix << "no mailbox at " << strBase << ": " << strIndex << " does not exist\n";
        return ExitBadUsage;
    }
    const std::string strNotAMailbox = PairSignature::Problem(strBase, pEnv);
    if (!strNotAMailbox.empty()) {
        std::cerr << ErrorPrefix << "no mailbox at " << strBase << ": " << strNotAMailbox << '\n';
        return ExitFailed;
    }
    // Reports are printed only when opening fails. Those arriving later stay held, and the loop
    // below tells such failures with the message number.
    CHeldReporter reporter;
    CMailbox mailbox(strBase, reporter.Into(global.services), MailboxAccess::Inspect);
    if (!mailbox.IsOpen()) {
        reporter.PrintReasons(mailbox);
        return ExitFailed;
    }
    // A message that cannot be shown is told and skipped; the others are
    // still shown, and the run ends as failed.
    bool bAllShown = true;
    // Start -> end of each block shown, so that records pointing at the same
    // bytes cannot make show print more than the data file holds. Shown
    // blocks never overlap, so only the last one starting before a block's
    // end can reach into it.
    std::map<uint64_t, uint64_t> mapShownEnd;
    // lower_bound finds the first shown block starting at or after this block's end, so the one
    // before it is the last that could reach in. With 100..150 shown (end exclusive), offset 120
    // and length 10 looks up 130, steps back to 100 and sees 150 > 120: an overlap. Offset 150
    // only touches it, as 150 > 150 is false. An empty block never overlaps.
    auto overlapsShown = [&mapShownEnd](uint64_t nOffset, uint64_t nLength) {
        auto it = mapShownEnd.lower_bound(nOffset + nLength);
        return nLength > 0 && it != mapShownEnd.begin() && std::prev(it)->second > nOffset;
    };
    const int nCount = mailbox.GetMessageCount();
    for (int n = 0; n < nCount; ++n) {
        // The number counts from 0, as in the printed messages: "pelloquin: message 3: " is the
        // fourth one.
        const std::string strMessage = ErrorPrefix + std::string("message ") + std::to_string(n) + ": ";
        IndexRecord record;
        if (!mailbox.GetIndexRecord(n, &record)) {
            std::cerr << strMessage << "its index record cannot be read from " << strIndex << '\n';
            bAllShown = false;
            continue;
        }
        const uint64_t nOffset = record.dwDataOffset;
        const uint64_t nLength = record.dwDataLength;
        // Checked before the block is read, so records sharing the same bytes cost neither
        // repeated reading nor repeated output.
        if (overlapsShown(nOffset, nLength)) {
            std::cerr << strMessage << "its block (" << ByteRangeText(nOffset, nLength) << " of " << strData
                      << ") overlaps a block already shown; not shown again\n";
            bAllShown = false;
            continue;
        }
        // Only the outcome is wanted here, so no buffer is passed. It has to come before
        // PrintMessage, which has no way to report a failed read.
        if (!mailbox.ReadMessageBlock(n, nullptr)) {
            std::cerr << strMessage << "its block (" << ByteRangeText(nOffset, nLength)
                      << ") cannot be read whole from " << strData << '\n';
            bAllShown = false;
            continue;
        }
        // An empty block must stay out of the map. Recorded at 120 inside 100..150, it would
        // become the entry that overlapsShown steps back to, and its end of 120 would hide the
        // real block's end of 150.
        if (nLength > 0)
            mapShownEnd[nOffset] = nOffset + nLength;
        PrintMessage(mailbox, n, record, options.bJson);
    }
    // Flushing first brings a failed write, such as on a full disk, into the stream's state, which
    // the return value then tests.
    std::cout.flush();
    return std::cout && bAllShown ? ExitSuccess : ExitFailed;
}

bool ReadInput(CEnv* pEnv, const std::string& strPath, std::string* pstrBytes)
{
    if (pEnv->ReadWholeFile(strPath, pstrBytes))
        return true;
    std::cerr << ErrorPrefix << "cannot read " << strPath << '\n';
    return false;
}

int RunAdd(const GlobalOptions& global, const AddOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    const std::string strBase = ResolveBase(pEnv, global, options.strBase, true);
    std::string strHeader;
    std::string strBody;
    // Inputs are read before the mailbox is touched, so an unreadable file cannot leave a newly
    // created mailbox behind. The first one that fails ends the command.
    if (!ReadInput(pEnv, options.strHeaderFile, &strHeader) || !ReadInput(pEnv, options.strBodyFile, &strBody))
        return ExitBadUsage;
    std::vector<std::string> arrAttachments(options.arrAttachFiles.size());
    for (size_t i = 0; i < arrAttachments.size(); ++i) {
        if (!ReadInput(pEnv, options.arrAttachFiles[i], &arrAttachments[i]))
            return ExitBadUsage;
    }
    // Nothing is written through a link, nor to a pair an interrupted
    // compaction left half replaced: its restore comes first.
    std::string strRefused = MailboxReasons::LinkedFile(pEnv, strBase);
    std::string strWorkDir;
    // An empty strRefused means no objection so far. The link check goes first, so that settling
    // an interrupted run is not attempted on a pair already refused.
    if (strRefused.empty() && ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir, true))
        strRefused = CRunScope::SettleBeforeWriting(strWorkDir, strBase, global.services);
    if (!strRefused.empty()) {
        std::cerr << ErrorPrefix << "the message could not be added to " << strBase << ": " << strRefused << '\n';
        return ExitFailed;
    }
    CHeldReporter reporter;
    CMailbox mailbox(strBase, reporter.Into(global.services));
    if (!mailbox.IsOpen()) {
        reporter.PrintReasons(mailbox);
        return ExitFailed;
    }
    // The number is printed only once the message is on the disk.
    const int nNumber = mailbox.AddMessage(strHeader, strBody, arrAttachments, options.dwState);
    // A negative number means nothing was appended, and Flush is then not called. Both failures
    // share one message, with the size limit named ahead of the mailbox's own text.
    if (nNumber < 0 || !mailbox.Flush()) {
        std::cerr << ErrorPrefix << "the message could not be added to " << strBase;
        if (mailbox.HasReachedSizeLimit())
            std::cerr << ": " << MailboxReasons::AppendPassesSizeLimit();
        else if (!mailbox.GetErrorText().empty())
            std::cerr << ": " << mailbox.GetErrorText();
        std::cerr << '\n';
        return ExitFailed;
    }
    std::cout << nNumber << '\n';
    std::cout.flush();
    return std::cout ? ExitSuccess : ExitFailed;
}

} // namespace

void AddStoreCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    // The callbacks run during parsing, after this function has returned. Capturing the shared
    // pointer by value keeps the options alive until then; nExitCode is held by reference, so the
    // caller's variable must outlive the parsing.
    auto pShow = std::make_shared<ShowOptions>();
    CLI::App* pShowCommand = app.add_subcommand("show", "List the live messages of one mailbox");
    pShowCommand
        ->add_option("BASE", pShow->strBase,
                     "Base path of the mailbox (without extension), or its name below the working directory")
        ->required();
    pShowCommand->add_flag("--json", pShow->bJson, "One JSON object per message per line");
    pShowCommand->callback([pGlobal, pShow, &nExitCode] { nExitCode = RunShow(*pGlobal, *pShow); });

    auto pAdd = std::make_shared<AddOptions>();
    CLI::App* pAddCommand = app.add_subcommand("add", "Append one message to a mailbox (created when missing)");
    pAddCommand
        ->add_option("BASE", pAdd->strBase,
                     "Base path of the mailbox (without extension), or its name below the working directory")
        ->required();
    pAddCommand->add_option("--header", pAdd->strHeaderFile, "File holding the message header")
        ->required()
        ->type_name("FILE");
    pAddCommand->add_option("--body", pAdd->strBodyFile, "File holding the message body")
        ->required()
        ->type_name("FILE");
    pAddCommand->add_option("--attach", pAdd->arrAttachFiles, "File holding one attachment (repeatable)")
        ->type_name("FILE");
    // Left out, the state stays 0 from AddOptions.
    pAddCommand->add_option("--state", pAdd->dwState, "State value of the index record");
    pAddCommand->callback([pGlobal, pAdd, &nExitCode] { nExitCode = RunAdd(*pGlobal, *pAdd); });
}
