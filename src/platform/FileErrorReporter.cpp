#include "FileErrorReporter.h"

#include <cstdio>

namespace {

class CStderrReporter final : public CFileErrorReporter {
public:
    void ReportFileError(const std::string& strText) override { std::fprintf(stderr, "%s\n", strText.c_str()); }
};

} // namespace

CFileErrorReporter* CFileErrorReporter::StandardError()
{
    static CStderrReporter reporter;
    return &reporter;
}
