/*
 * Prints a failure's box text and a line feed to stderr, through one shared object built on first
 * use.
 */
#include "FileErrorReporter.h"

#include <cstdio>

namespace {

class CStderrReporter final : public CFileErrorReporter {
public:
    void ReportFileError(const CStatus& status) override { std::fprintf(stderr, "%s\n", status.BoxText().c_str()); }
};

} // namespace

CFileErrorReporter* CFileErrorReporter::StandardError()
{
    static CStderrReporter s_reporter;
    return &s_reporter;
}
