/*
 * Makes a uniquely named folder on construction, resolves relative paths against it, and deletes
 * the tree on destruction. The member functions go through Path, and reading and writing pass on
 * to the two free functions, which also serve absolute paths.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

CTempDir::CTempDir()
{
    // mkdtemp replaces the six X characters in the string itself, so the string must be writable
    // and holds the real name only afterwards.
    std::string strTemplate = (fs::temp_directory_path() / "pelloquin-test-XXXXXX").string();
    if (!::mkdtemp(strTemplate.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strRoot = strTemplate;
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    // Tests take permissions away to provoke errors; give them back first.
    for (auto it = fs::recursive_directory_iterator(m_strRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Setting permissions follows a link, so a link's target outside the folder would be
        // changed.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The walk yields what lies below the root but not the root, which needs its own call.
    fs::permissions(m_strRoot, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_strRoot, ec);
}

void CTempDir::WriteFile(const std::string& strRelative, const std::string& strBytes) const
{
    fs::path path = Path(strRelative);
    fs::create_directories(path.parent_path());
    WriteWholeFile(path.string(), strBytes);
}

std::string CTempDir::ReadFile(const std::string& strRelative) const
{
    return ReadWholeFile(Path(strRelative));
}

void CTempDir::MakeDir(const std::string& strRelative) const
{
    fs::create_directories(Path(strRelative));
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + strPath);
}
