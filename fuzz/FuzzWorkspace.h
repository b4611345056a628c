// The folder a fuzz target's files live in: one per process, so that several
// fuzzing processes and the replay tests never meet, emptied before every
// input so that no input sees what an earlier one left, and removed when the
// process ends normally. It lies in the memory-backed /dev/shm when there is
// one: the store flushes its files to the disk, and a flush that waited for a
// real disk would hold a target at a few executions per second.
//
// This is harness code, not product code: it uses the standard library's
// file functions directly. Every operation runs on the fuzzing thread.
#pragma once

#include <string>
#include <vector>

class CFuzzWorkspace {
public:
    // Makes the folder; ends the process when it cannot, since no input could
    // run without it.
    CFuzzWorkspace();
    ~CFuzzWorkspace();

    CFuzzWorkspace(const CFuzzWorkspace&) = delete;
    CFuzzWorkspace& operator=(const CFuzzWorkspace&) = delete;

    // The folder, ending with '/'.
    const std::string& Root() const { return m_strRoot; }
    // Root() followed by strRelative.
    std::string Path(const std::string& strRelative) const;
    // strPath, which lies below the root, relative to the root.
    std::string Relative(const std::string& strPath) const;

    // Removes everything inside the folder strRelative ("" for the root);
    // the folder itself stays, or is made when missing.
    void Clear(const std::string& strRelative = std::string());
    // Makes the folder strRelative (and its parents) below the root.
    void MakeFolder(const std::string& strRelative);

    // Writes nSize bytes as the whole file strRelative; ends the process when
    // the file cannot be written, as the input would not be what was meant.
    void WriteFile(const std::string& strRelative, const void* pBytes, size_t nSize);
    void WriteFile(const std::string& strRelative, const std::string& strBytes);
    // The whole file strRelative; false when it cannot be read.
    bool ReadFile(const std::string& strRelative, std::string* pstrBytes) const;
    bool Exists(const std::string& strRelative) const;
    // Names of the entries of the folder strRelative ("" for the root), sorted.
    std::vector<std::string> List(const std::string& strRelative) const;

private:
    std::string m_strRoot;
};
