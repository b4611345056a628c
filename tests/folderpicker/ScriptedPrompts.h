// Answers the picker's questions from a script and records every text it
// was shown, in order. An unscripted question is answered No and recorded.
#pragma once

#include "maintenance/UserPrompts.h"

#include <deque>
#include <string>
#include <vector>

class CScriptedPrompts : public CUserPrompts {
public:
    void ShowFrameworkBox(const std::string& strText) override { m_arrFrameworkBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrMessages.push_back(strText); }
    bool AskYesNo(Question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        if (m_arrAnswers.empty())
            return false;
        const bool bAnswer = m_arrAnswers.front();
        m_arrAnswers.pop_front();
        return bAnswer;
    }

    std::deque<bool> m_arrAnswers;
    std::vector<std::string> m_arrQuestions;
    std::vector<std::string> m_arrMessages;
    std::vector<std::string> m_arrFrameworkBoxes;
};
