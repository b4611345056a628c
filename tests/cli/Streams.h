// The input and output streams a test hands to the command line's console:
// input over a fixed text, and output collected in a temporary file.
#pragma once

#include <cstdio>
#include <string>

struct CStreams {
    explicit CStreams(const std::string& strInput = "")
        : m_strInput(strInput),
          m_pInput(m_strInput.empty() ? std::fopen("/dev/null", "r")
                                      : ::fmemopen(m_strInput.data(), m_strInput.size(), "r")),
          m_pOutput(std::tmpfile())
    {
    }
    ~CStreams()
    {
        std::fclose(m_pInput);
        std::fclose(m_pOutput);
    }
    std::string Output()
    {
        std::fflush(m_pOutput);
        std::string strText;
        std::rewind(m_pOutput);
        for (int c; (c = std::fgetc(m_pOutput)) != EOF;)
            strText += static_cast<char>(c);
        return strText;
    }

    std::string m_strInput;
    std::FILE* m_pInput;
    std::FILE* m_pOutput;
};
