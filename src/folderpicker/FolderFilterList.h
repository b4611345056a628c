// The entries of the folder picker's "Files of type" box: "Show Folders
// Only" first, then the caller's own entries, or "All Files (*.*)" when the
// caller gives none. Each entry's Windows-style patterns are turned into the
// name patterns of this system's file list. Any thread may use it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FolderFilter {
    std::string strDescription;
    // Name patterns of the files listed beside the folders; empty when the
    // entry lists folders only.
    std::vector<std::string> arrPatterns;
};

class CFolderFilterList {
public:
    // strExtra: description and pattern pairs separated by '|'
    // ("Text files|*.txt;*.log|"). "" offers folders only; no text at all
    // adds "All Files (*.*)".
    explicit CFolderFilterList(const std::optional<std::string>& strExtra);
    virtual ~CFolderFilterList() = default;

    // The whole '|'-separated list the entries were read from.
    const std::string& GetFilterText() const { return m_strFilter; }
    const std::vector<FolderFilter>& GetFilters() const { return m_arrFilters; }

    // Reads description and pattern pairs up to the first empty description
    // or the end; a description without a pattern is dropped. A pattern list
    // is split at ';'; "." matches no file and "*.*" matches every file.
    static std::vector<FolderFilter> Parse(const std::string& strFilterText);

private:
    std::string m_strFilter;
    std::vector<FolderFilter> m_arrFilters;
};
