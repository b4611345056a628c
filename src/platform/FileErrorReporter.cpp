#include "FileErrorReporter.h"

#include <cstdio>

namespace {

class CStderrReporter final : public CFileErrorReporter {
public:
    void ReportFileError(const std::string& strText) override
    {
        std::fprintf(stderr, "%s\n", strText.c_str());
    }
};

CStderrReporter g_stderrReporter;
CFileErrorReporter* g_pReporter = &g_stderrReporter;

} // namespace

CFileErrorReporter* CFileErrorReporter::Current()
{
    return g_pReporter;
}

CFileErrorReporter* CFileErrorReporter::SetCurrent(CFileErrorReporter* pReporter)
{
    CFileErrorReporter* pPrevious = g_pReporter;
    g_pReporter = pReporter ? pReporter : &g_stderrReporter;
    return pPrevious;
}
