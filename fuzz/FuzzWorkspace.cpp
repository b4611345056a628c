/*
 * Keeps files in a uniquely named folder and turns relative names into paths below it. The
 * constructor fixes the root that the other methods build on. Failures while preparing files end
 * the process through Fail, whereas ReadFile returns false and List gives an empty list for a
 * folder it cannot open.
 */
#include "FuzzWorkspace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Memory-backed where the system offers it; otherwise the usual temporary folder.
std::string BaseFolder()
{
    if (::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* pszTemp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return pszTemp && *pszTemp ? pszTemp : "/tmp";
}

[[noreturn]] void Fail(const char* pszWhat, const std::string& strPath)
{
    std::fprintf(stderr, "fuzz workspace: cannot %s %s\n", pszWhat, strPath.c_str());
    std::abort();
}

} // namespace

CFuzzWorkspace::CFuzzWorkspace()
{
    std::string strTemplate = BaseFolder() + "/pelloquin-fuzz-XXXXXX";
    // mkdtemp replaces the six X in place, so strTemplate afterwards holds the real folder name.
    if (!::mkdtemp(strTemplate.data()))
        Fail("make", strTemplate);
    // The closing slash lets Path simply append, and keeps Relative from accepting a sibling:
    // "/tmp/ab/" is no prefix of "/tmp/abc/x".
    m_strRoot = strTemplate + "/";
}

CFuzzWorkspace::~CFuzzWorkspace()
{
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code error;
    fs::remove_all(m_strRoot, error);
}

std::string CFuzzWorkspace::Path(const std::string& strRelative) const
{
    return m_strRoot + strRelative;
}

std::string CFuzzWorkspace::Relative(const std::string& strPath) const
{
    if (strPath.compare(0, m_strRoot.size(), m_strRoot) != 0)
        Fail("find below the workspace", strPath);
    return strPath.substr(m_strRoot.size());
}

void CFuzzWorkspace::Clear(const std::string& strRelative)
{
    const std::string strFolder = Path(strRelative);
    std::error_code error;
    fs::create_directories(strFolder, error);
    // Saved now, because opening the iterator and each remove_all overwrite error.
    bool bCleared = !error;
    for (const fs::directory_entry& entry : fs::directory_iterator(strFolder, error)) {
        fs::remove_all(entry.path(), error);
        bCleared = bCleared && !error;
    }
    // error is tested too, since a folder that cannot be opened skips the loop and leaves bCleared
    // true.
    if (!bCleared || error)
        Fail("empty", strFolder);
}

void CFuzzWorkspace::MakeFolder(const std::string& strRelative)
{
    std::error_code error;
    fs::create_directories(Path(strRelative), error);
    if (error)
        Fail("make", Path(strRelative));
}

void CFuzzWorkspace::WriteFile(const std::string& strRelative, const void* pBytes, size_t nSize)
{
    std::ofstream out(Path(strRelative), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(pBytes), static_cast<std::streamsize>(nSize));
    // A failed open or write leaves the stream failed, so this one test covers both as well as the
    // buffered bytes.
    if (!out.flush())
        Fail("write", Path(strRelative));
}

void CFuzzWorkspace::WriteFile(const std::string& strRelative, const std::string& strBytes)
{
    WriteFile(strRelative, strBytes.data(), strBytes.size());
}

bool CFuzzWorkspace::ReadFile(const std::string& strRelative, std::string* pstrBytes) const
{
    std::ifstream in(Path(strRelative), std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff nSize = in.tellg();
    if (nSize < 0)
        return false;
    pstrBytes->resize(static_cast<size_t>(nSize));
    in.seekg(0);
    // A short read sets the fail state and gives false; an empty file reads zero bytes and
    // succeeds.
    return static_cast<bool>(in.read(pstrBytes->data(), nSize));
}

bool CFuzzWorkspace::Exists(const std::string& strRelative) const
{
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(Path(strRelative), error));
}

std::vector<std::string> CFuzzWorkspace::List(const std::string& strRelative) const
{
    std::vector<std::string> arrNames;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Path(strRelative), error))
        arrNames.push_back(entry.path().filename().string());
    std::sort(arrNames.begin(), arrNames.end());
    return arrNames;
}
