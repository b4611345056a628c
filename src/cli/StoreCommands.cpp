#include "StoreCommands.h"

#include "ExitCodes.h"
#include "JsonText.h"

#include "platform/Env.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

namespace {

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

int RunShow(const ShowOptions& options)
{
    CEnv* pEnv = CEnv::Default();
    const std::string strIndex = options.strBase + std::string(MailboxFormat::IndexExtension);
    if (!pEnv->PathExists(strIndex)) {
        std::cerr << "pelloquin: no mailbox at " << options.strBase << ": " << strIndex << " does not exist\n";
        return ExitBadUsage;
    }
    CMailbox mailbox(options.strBase, pEnv, MailboxAccess::Inspect);
    const int nCount = mailbox.GetMessageCount();
    for (int n = 0; n < nCount; ++n) {
        IndexRecord record;
        mailbox.GetIndexRecord(n, &record);
        std::vector<std::string> arrAttachments;
        mailbox.GetAttachments(arrAttachments, n);
        if (options.bJson) {
            nlohmann::ordered_json message = {
                {"number", n},
                {"offset", record.dwDataOffset},
                {"length", record.dwDataLength},
                {"date", BytesToJsonText(record.strDate)},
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
            std::cout << message.dump() << '\n';
        } else {
            std::cout << n << '\t' << record.strDate << '\t' << record.strFrom << '\t' << record.strSubject << '\t'
                      << record.dwDataLength << " bytes";
            if (!arrAttachments.empty())
                std::cout << ", " << arrAttachments.size() << " attachment(s)";
            std::cout << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? ExitSuccess : ExitFailed;
}

bool ReadInput(CEnv* pEnv, const std::string& strPath, std::string* pstrBytes)
{
    if (pEnv->ReadWholeFile(strPath, pstrBytes))
        return true;
    std::cerr << "pelloquin: cannot read " << strPath << '\n';
    return false;
}

int RunAdd(const AddOptions& options)
{
    CEnv* pEnv = CEnv::Default();
    std::string strHeader;
    std::string strBody;
    if (!ReadInput(pEnv, options.strHeaderFile, &strHeader) || !ReadInput(pEnv, options.strBodyFile, &strBody))
        return ExitBadUsage;
    std::vector<std::string> arrAttachments(options.arrAttachFiles.size());
    for (size_t i = 0; i < arrAttachments.size(); ++i) {
        if (!ReadInput(pEnv, options.arrAttachFiles[i], &arrAttachments[i]))
            return ExitBadUsage;
    }
    CMailbox mailbox(options.strBase, pEnv);
    const int nNumber = mailbox.AddMessage(strHeader, strBody, arrAttachments, options.dwState);
    if (nNumber < 0) {
        std::cerr << "pelloquin: the message could not be added to " << options.strBase << '\n';
        return ExitFailed;
    }
    std::cout << nNumber << '\n';
    return ExitSuccess;
}

} // namespace

void AddStoreCommands(CLI::App& app, int& nExitCode)
{
    auto pShow = std::make_shared<ShowOptions>();
    CLI::App* pShowCommand = app.add_subcommand("show", "List the live messages of one mailbox");
    pShowCommand->add_option("BASE", pShow->strBase, "Base path of the mailbox (without extension)")->required();
    pShowCommand->add_flag("--json", pShow->bJson, "One JSON object per message per line");
    pShowCommand->callback([pShow, &nExitCode] { nExitCode = RunShow(*pShow); });

    auto pAdd = std::make_shared<AddOptions>();
    CLI::App* pAddCommand = app.add_subcommand("add", "Append one message to a mailbox (created when missing)");
    pAddCommand->add_option("BASE", pAdd->strBase, "Base path of the mailbox (without extension)")->required();
    pAddCommand->add_option("--header", pAdd->strHeaderFile, "File holding the message header")->required();
    pAddCommand->add_option("--body", pAdd->strBodyFile, "File holding the message body")->required();
    pAddCommand->add_option("--attach", pAdd->arrAttachFiles, "File holding one attachment (repeatable)");
    pAddCommand->add_option("--state", pAdd->dwState, "State value of the index record");
    pAddCommand->callback([pAdd, &nExitCode] { nExitCode = RunAdd(*pAdd); });
}
