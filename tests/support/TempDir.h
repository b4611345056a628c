// A private folder below the system's temporary folder, removed with all it
// holds when the object goes out of scope. Paths it hands out end without a
// separator; Path("a/b") joins with '/'.
#pragma once

#include <string>

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Root() const { return m_strRoot; }
    std::string Path(const std::string& strRelative) const { return m_strRoot + "/" + strRelative; }

    // Writes strBytes to the file at strRelative (folders made as needed).
    void WriteFile(const std::string& strRelative, const std::string& strBytes) const;
    // The whole content of a file, or "" when it cannot be read.
    std::string ReadFile(const std::string& strRelative) const;
    void MakeDir(const std::string& strRelative) const;

private:
    std::string m_strRoot;
};

// Whole-file helpers for absolute paths.
std::string ReadWholeFile(const std::string& strPath);
void WriteWholeFile(const std::string& strPath, const std::string& strBytes);
