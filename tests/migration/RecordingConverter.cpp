// A converter library that converts nothing and writes down how it is
// called: each qvConvert appends "convert|<workDir>|<path>" to the file
// <workDir>recorder.log, then makes as many progress reports as the first
// number written in the file <path> says, logging
// "report|<current>|<total>|<answer>" for each and "stopped" when the answer
// was 1. It answers with the second number in the file (0 when there is
// none), or 1 when it stopped. Built once whole and once without each of its
// two entry points.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ProgressProc = int (*)(int, int);
ProgressProc s_pfnProgress = nullptr;

#ifndef RECORDER_WITHOUT_CONVERT
void Log(const std::string& strWorkDir, const std::string& strLine)
{
    if (FILE* pFile = std::fopen((strWorkDir + "recorder.log").c_str(), "a")) {
        std::fprintf(pFile, "%s\n", strLine.c_str());
        std::fclose(pFile);
    }
}

// The number of reports and the answer the file at pszPath asks for.
void ReadInstructions(const char* pszPath, int* pnReports, int* pnAnswer)
{
    *pnReports = 0;
    *pnAnswer = 0;
    if (FILE* pFile = std::fopen(pszPath, "r")) {
        if (std::fscanf(pFile, "%d", pnReports) != 1)
            *pnReports = 0;
        else if (std::fscanf(pFile, "%d", pnAnswer) != 1)
            *pnAnswer = 0;
        std::fclose(pFile);
    }
}
#endif

} // namespace

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef RECORDER_WITHOUT_SET_CALLBACK
RECORDER_EXPORT void qvSetCallback(ProgressProc pfnProgress)
{
    s_pfnProgress = pfnProgress;
}
#endif

#ifndef RECORDER_WITHOUT_CONVERT
RECORDER_EXPORT int qvConvert(const char* pszWorkDir, const char* pszPath)
{
    const std::string strWorkDir = pszWorkDir;
    Log(strWorkDir, "convert|" + strWorkDir + "|" + pszPath);
    int nTotal = 0;
    int nResult = 0;
    ReadInstructions(pszPath, &nTotal, &nResult);
    for (int i = 1; i <= nTotal && s_pfnProgress; ++i) {
        int nAnswer = s_pfnProgress(i, nTotal);
        // Formatted by hand: the number conversions of the C++ library
        // would make this library impossible to unload.
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "report|%d|%d|%d", i, nTotal, nAnswer);
        Log(strWorkDir, szLine);
        if (nAnswer == 1) {
            Log(strWorkDir, "stopped");
            return 1;
        }
    }
    return nResult;
}
#endif
