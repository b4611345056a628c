// Appends text to a file that several processes may append to at once (the
// run log, a backup folder's manifest): each append holds the file's lock
// while it writes, waiting briefly for another writer, so entries never mix.
// Such records are lines of tab-separated fields, read back with FieldsOf.
#pragma once

#include "platform/Env.h"

#include <string>
#include <string_view>
#include <vector>

class CFileAppender {
public:
    virtual ~CFileAppender() = default;

    // Appends strText to strPath (created when missing) and flushes it.
    // Success when all of it reached the disk; otherwise why not, at strPath:
    // the file could not be opened, stayed held by another writer, or a write
    // failed (a failed write may leave part of strText behind). Any thread.
    static CStatus Append(CEnv* pEnv, const std::string& strPath, const std::string& strText);

    // The records appended this way (a backup manifest, the migration
    // record) are lines of fields separated by this.
    static constexpr char FieldSeparator = '\t';
    // The fields of one such line, without its line break; views into it.
    // Any thread.
    static std::vector<std::string_view> FieldsOf(std::string_view strLine);
};
