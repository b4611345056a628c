// Shared pieces of the migration tests: a migration page and a page-free
// observer that record what they are shown, a host process table played in
// memory, and a builder for old mailbox data files spelled out byte by byte.
#pragma once

#include "migration/MigrationObserver.h"
#include "migration/MigrationView.h"
#include "platform/HostProcesses.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CRecordingView : public CMigrationView {
public:
    void SetLabel(const std::string& strText) override { m_arrLabels.push_back(strText); }
    void ShowProgress(const CProgressBar& bar) override
    {
        m_arrEvents.push_back("bar " + std::to_string(bar.GetPos()) + "/" + std::to_string(bar.GetUpper()));
    }
    void PumpMessages() override
    {
        ++m_nPumps;
        if (m_pfnOnPump)
            m_pfnOnPump();
    }
    void ShowFrameworkBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    bool AskYesNo(Question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        return m_bAnswerYes;
    }
    void SetListNames(const std::vector<std::string>& arrNames) override { m_arrListNames = arrNames; }
    void LockForRun(bool bRunning) override { m_arrEvents.push_back(bRunning ? "lock" : "unlock"); }
    bool ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts) override
    {
        m_arrEvents.push_back("files " + strFilter);
        if (!m_bChooseFiles)
            return false;
        *pParts = m_arrChosenParts;
        return true;
    }
    bool ChooseFolder(const std::string& strTitle, std::string* pstrFolder) override
    {
        m_arrEvents.push_back("folder " + strTitle);
        if (m_strChosenFolder.empty())
            return false;
        *pstrFolder = m_strChosenFolder;
        return true;
    }

    std::string LastLabel() const { return m_arrLabels.empty() ? std::string() : m_arrLabels.back(); }

    bool m_bAnswerYes = true;
    bool m_bChooseFiles = true;
    std::vector<std::string> m_arrChosenParts;
    std::string m_strChosenFolder;
    std::function<void()> m_pfnOnPump;

    std::vector<std::string> m_arrLabels;
    std::vector<std::string> m_arrEvents;
    std::vector<std::string> m_arrBoxes;
    std::vector<std::string> m_arrQuestions;
    std::vector<std::string> m_arrListNames;
    int m_nPumps = 0;
};

// An observer that writes down each report as "<current>/<total>" and
// answers the host guard's question as told; a request to stop is made by
// RequestAbort, or by m_pfnOnPump when a pump comes.
class CRecordingObserver : public CMigrationObserver {
public:
    void PumpMessages() override
    {
        ++m_nPumps;
        if (m_pfnOnPump)
            m_pfnOnPump();
    }
    bool AbortRequested() const override { return m_bAbort; }
    void OnProgress(int nCurrent, int nTotal) override
    {
        m_arrReports.push_back(std::to_string(nCurrent) + "/" + std::to_string(nTotal));
    }
    void ShowFrameworkBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    bool AskYesNo(Question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        return m_bAnswerYes;
    }

    void RequestAbort() { m_bAbort = true; }

    bool m_bAnswerYes = true;
    std::function<void()> m_pfnOnPump;

    std::vector<std::string> m_arrReports;
    std::vector<std::string> m_arrBoxes;
    std::vector<std::string> m_arrQuestions;
    int m_nPumps = 0;

private:
    bool m_bAbort = false;
};

// True while the library at strPath is loaded in this process.
bool IsLoaded(const std::string& strPath);

// A host that is running until it is asked to close; its clock moves only
// when the guard sleeps.
class CFakeHost : public CHostProcesses {
public:
    explicit CFakeHost(bool bRunning) : m_bRunning(bRunning) {}

    std::vector<int> FindInstances() override { return m_bRunning ? std::vector<int>{4242} : std::vector<int>{}; }
    bool RequestClose(int) override
    {
        ++m_nCloseRequests;
        m_bRunning = false;
        return true;
    }
    uint64_t NowMillis() override { return m_nNow; }
    void SleepMillis(unsigned nMillis) override { m_nNow += nMillis; }

    bool m_bRunning;
    int m_nCloseRequests = 0;
    uint64_t m_nNow = 0;
};

// One message block of an old data file, spelled out with the tags.
struct OldMessage {
    std::string strHeader;
    std::string strBody;
    std::string strNotes;
    std::vector<std::string> arrAttachments;
};

std::string OldBlock(const OldMessage& message);
// The signature followed by one block per message.
std::string OldDataFile(const std::vector<OldMessage>& arrMessages);
