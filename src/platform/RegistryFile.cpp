/*
 * Keeps registry values in a text file that is handled as a list of lines. A change makes the
 * folders, takes the lock, reads all lines, finds the key and value with FindKey, edits or adds
 * one line and writes everything back through a temporary file. The lock is held from before the
 * read until after the rename, since a change made in between would be lost. Reading a value uses
 * the same parsing but takes no lock. The parsing helpers return views or copies of single lines
 * and keep no state.
 */
#include "platform/RegistryFile.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

constexpr const char* LegacyRegistryHeader = "REGEDIT4";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
// Milliseconds slept between two attempts to open the lock file.
constexpr unsigned LockRetryInterval = 20;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Registry keys are named without regard to case.
bool SameKeyName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view str)
{
    const char* pszBlank = " \t";
    size_t nFirst = str.find_first_not_of(pszBlank);
    if (nFirst == std::string_view::npos)
        return {};
    size_t nLast = str.find_last_not_of(pszBlank);
    return str.substr(nFirst, nLast - nFirst + 1);
}

// The inverse of Unquote: C:\a"b becomes "C:\\a\"b", outer quotation marks included.
std::string Quote(const std::string& str)
{
    std::string strQuoted = "\"";
    for (char c : str) {
        if (c == '\\' || c == '"')
            strQuoted += '\\';
        strQuoted += c;
    }
    strQuoted += '"';
    return strQuoted;
}

// Reads a quoted text starting at *pnPos (which holds the opening quote) and
// moves *pnPos behind the closing one; nullopt when the text is not closed.
std::optional<std::string> Unquote(std::string_view strLine, size_t* pnPos)
{
    size_t n = *pnPos;
    if (n >= strLine.size() || strLine[n] != '"')
        return std::nullopt;
    std::string strText;
    for (++n; n < strLine.size(); ++n) {
        char c = strLine[n];
        if (c == '\\' && n + 1 < strLine.size()) {
            strText += strLine[++n];
        } else if (c == '"') {
            *pnPos = n + 1;
            return strText;
        } else {
            strText += c;
        }
    }
    return std::nullopt;
}

// The key a "[...]" line opens, or nullopt for any other line.
std::optional<std::string_view> SectionKey(std::string_view strLine)
{
    // The result is a view into strLine and lasts only as long as that line. A deleted key,
    // "[-KEY]", gives a name starting with "-", so it does not match KEY itself.
    std::string_view strTrimmed = TrimBlanks(strLine);
    if (strTrimmed.size() < 2 || strTrimmed.front() != '[' || strTrimmed.back() != ']')
        return std::nullopt;
    return strTrimmed.substr(1, strTrimmed.size() - 2);
}

struct ValueLine {
    std::string strName;
    // Stays false, with strData empty, when the data is not one complete quoted text, such as
    // dword:00000001.
    bool bString = false;
    std::string strData;
};

// A '"name"=...' line; nullopt for anything else (default values, other
// lines, continuation lines of long binary values).
std::optional<ValueLine> ParseValueLine(std::string_view strLine)
{
    std::string_view strTrimmed = TrimBlanks(strLine);
    size_t nPos = 0;
    // Unquote wants a quotation mark at position 0, which is what turns away "@=" lines, comments
    // and continuation lines.
    std::optional<std::string> strName = Unquote(strTrimmed, &nPos);
    if (!strName)
        return std::nullopt;
    std::string_view strRest = TrimBlanks(strTrimmed.substr(nPos));
    if (strRest.empty() || strRest.front() != '=')
        return std::nullopt;
    ValueLine value;
    value.strName = std::move(*strName);
    std::string_view strData = TrimBlanks(strRest.substr(1));
    size_t nDataPos = 0;
    // The closing quotation mark must also end the data; anything behind it makes the value no
    // string.
    if (std::optional<std::string> strText = Unquote(strData, &nDataPos); strText && nDataPos == strData.size()) {
        value.bString = true;
        value.strData = std::move(*strText);
    }
    return value;
}

bool IsHeaderLine(std::string_view strLine)
{
    // A byte-order mark would otherwise hide the header, and SetStringValue would put a second one
    // in front.
    if (strLine.substr(0, Utf8ByteOrderMark.size()) == Utf8ByteOrderMark)
        strLine.remove_prefix(Utf8ByteOrderMark.size());
    strLine = TrimBlanks(strLine);
    return strLine == RegistryFileHeader || strLine == LegacyRegistryHeader;
}

// Where a key and one of its values stand in the file's lines.
struct KeyPlace {
    // Index just behind the last non-empty line of the key's last section.
    std::optional<size_t> nSectionEnd;
    // Index of the last line that sets the value.
    std::optional<size_t> nValueLine;
    // What the line at nValueLine holds, parsed; set and replaced together with it.
    std::optional<ValueLine> value;
};

// Scans to the end instead of stopping at the first hit, so with repeated sections or values the
// last one wins. Both SetStringValue and GetStringValue go through here and therefore agree on
// which line counts.
KeyPlace FindKey(const std::vector<std::string>& arrLines, const std::string& strFullKey, const std::string& strName)
{
    KeyPlace place;
    bool bInKey = false;
    for (size_t i = 0; i < arrLines.size(); ++i) {
        if (std::optional<std::string_view> strKey = SectionKey(arrLines[i])) {
            bInKey = SameKeyName(*strKey, strFullKey);
            // The header line counts too, so a section without values takes its first one right
            // below the header.
            if (bInKey)
                place.nSectionEnd = i + 1;
            continue;
        }
        if (!bInKey)
            continue;
        // Blank lines do not move the end, so a new value lands above the gap before the next
        // section. With the header at index 2, a value at 3 and a blank at 4, nSectionEnd is 4.
        if (!TrimBlanks(arrLines[i]).empty())
            place.nSectionEnd = i + 1;
        // Value names are file paths here, and those differ by case on this
        // system, so they are compared exactly.
        std::optional<ValueLine> value = ParseValueLine(arrLines[i]);
        if (value && value->strName == strName) {
            place.nValueLine = i;
            place.value = std::move(value);
        }
    }
    return place;
}

// Holds the lock for as long as the object lives by keeping the file open exclusively; destroying
// it closes the file and lets the next program in. The lock file itself is left in place.
class CLockFile {
public:
    CLockFile(CEnv* pEnv, const std::string& strPath)
    {
        const uint64_t nStart = pEnv->NowMillis();
        for (;;) {
            CStatus cause;
            m_pFile = pEnv->OpenFile(strPath, FileOpenMode::ReadWriteExclusive, &cause);
            // Only a conflict with another holder is worth waiting for; any other failure, such as
            // denied access, ends the attempt at once.
            if (m_pFile || cause != FileErrorCause::SharingViolation)
                return;
            // Tested after an attempt, so at least one is made however long the clock has run.
            if (pEnv->NowMillis() - nStart > RegistryLockTimeout)
                return;
            pEnv->SleepMillis(LockRetryInterval);
        }
    }
    bool IsHeld() const { return m_pFile != nullptr; }

private:
    std::unique_ptr<CFile> m_pFile;
};

} // namespace

CRegistryFile::CRegistryFile(std::string strPath, CEnv* pEnv) : m_strPath(std::move(strPath)), m_pEnv(pEnv)
{
}

std::string CRegistryFile::DefaultPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* pszFile = std::getenv(RegistryFileVariable); pszFile && *pszFile)
        return pszFile;
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    std::string strConfig;
    // A relative folder is passed over, since its meaning would change with the working directory;
    // the HOME test below does the same.
    if (pszConfig && *pszConfig == '/') {
        strConfig = pszConfig;
    } else if (const char* pszHome = std::getenv("HOME"); pszHome && *pszHome == '/') {
        strConfig = std::string(pszHome) + "/.config";
    } else {
        return {};
    }
    // Both branches above leave strConfig non-empty, so back() has a character to read.
    if (strConfig.back() != '/')
        strConfig += '/';
    return strConfig + "Pelloquin/registry.reg";
}

// A missing file is a success with no lines, which lets the first change start from nothing. Any
// other failure returns false, so that SetStringValue does not replace a file it could not read.
bool CRegistryFile::ReadLines(std::vector<std::string>* pLines, bool* pbExisted)
{
    pLines->clear();
    *pbExisted = false;
    CStatus cause;
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(m_strPath, FileOpenMode::Read, &cause);
    if (!pFile)
        return cause == FileErrorCause::NotFound;
    *pbExisted = true;
    uint64_t nSize = 0;
    if (!pFile->GetSize(&nSize))
        return false;
    std::string strText(static_cast<size_t>(nSize), '\0');
    size_t nRead = 0;
    // A short read is a failure as well: writing back only the part that was read would drop the
    // rest of the file.
    if (!pFile->ReadAt(0, strText.data(), strText.size(), &nRead) || nRead != strText.size())
        return false;

    // Accepts lines ending in a line feed with or without a carriage return, and a last line with
    // neither. A final line feed adds no empty line.
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nStart, nEnd - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        pLines->push_back(std::move(strLine));
        nStart = nEnd + 1;
    }
    return true;
}

bool CRegistryFile::MakeFolders()
{
    size_t nSlash = m_strPath.rfind('/');
    // A bare file name, or a file directly in the root, has no folder to make.
    if (nSlash == std::string::npos || nSlash == 0)
        return true;
    const std::string strFolder = m_strPath.substr(0, nSlash);
    // Starts at 1 to skip the leading slash. For "/home/u/.config" the passes make "/home",
    // "/home/u" and, once find gives npos, the whole path.
    for (size_t n = strFolder.find('/', 1);; n = strFolder.find('/', n + 1)) {
        // Levels that exist already, or that belong to someone else, are
        // only passed through; what counts is that the last one is there.
        m_pEnv->CreateDirectory(strFolder.substr(0, n), nullptr);
        if (n == std::string::npos)
            break;
    }
    return m_pEnv->IsDirectory(strFolder);
}

bool CRegistryFile::WriteLines(const std::vector<std::string>& arrLines)
{
    std::string strText;
    for (const std::string& strLine : arrLines) {
        strText += strLine;
        strText += "\r\n";
    }
    const std::string strTemp = m_strPath + ".tmp";
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(strTemp, FileOpenMode::ReadWriteExclusive, nullptr);
    if (!pFile)
        return false;
    // The temporary file may hold longer content from an interrupted attempt, so it is cut to
    // nothing first. Sync comes before the rename so that the real name does not come to stand for
    // content still unwritten on disk. Each step runs only if the one before succeeded.
    bool bOk = pFile->SetLength(0) && pFile->WriteAt(0, strText.data(), strText.size()) && pFile->Sync();
    pFile.reset();
    if (bOk)
        bOk = m_pEnv->RenameFile(strTemp, m_strPath) == FileErrorCause::None;
    if (!bOk) {
        // The old registry file still stands under its own name here; only the temporary one is
        // removed.
        m_pEnv->DeleteFile(strTemp);
        return false;
    }
    size_t nSlash = m_strPath.rfind('/');
    // The rename itself must reach the disk too, or a crash could bring back
    // the file without the new value.
    m_pEnv->SyncPath(nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : m_strPath.substr(0, nSlash));
    return true;
}

bool CRegistryFile::SetStringValue(const std::string& strKey, const std::string& strName, const std::string& strData)
{
    // A line break would end the quoted text early and corrupt the line
    // structure every later reader relies on.
    auto hasLineBreak = [](const std::string& str) { return str.find_first_of("\r\n") != std::string::npos; };
    if (m_strPath.empty() || hasLineBreak(strKey) || hasLineBreak(strName) || hasLineBreak(strData))
        return false;
    // The lock file lives in the same folder, so the folder must exist before the lock can be
    // taken.
    if (!MakeFolders())
        return false;
    // Released on return, after WriteLines has renamed. The lock sits on a file of its own because
    // the rename replaces the registry file, and a lock on the replaced one would not stop a
    // program opening the new one.
    CLockFile lock(m_pEnv, m_strPath + ".lock");
    if (!lock.IsHeld())
        return false;

    std::vector<std::string> arrLines;
    bool bExisted = false;
    if (!ReadLines(&arrLines, &bExisted))
        return false;
    // Blank lines ahead of the header are tolerated; a new or headerless file gets a header put
    // before whatever it holds.
    size_t nFirst = 0;
    while (nFirst < arrLines.size() && TrimBlanks(arrLines[nFirst]).empty())
        ++nFirst;
    if (nFirst == arrLines.size() || !IsHeaderLine(arrLines[nFirst]))
        arrLines.insert(arrLines.begin(), {RegistryFileHeader, ""});

    const std::string strFullKey = std::string(RegistryRootKey) + "\\" + strKey;
    const std::string strValueLine = Quote(strName) + "=" + Quote(strData);
    KeyPlace place = FindKey(arrLines, strFullKey, strName);
    if (place.nValueLine) {
        // Replaces the whole line in place, whatever type of data it held before.
        arrLines[*place.nValueLine] = strValueLine;
    } else if (place.nSectionEnd) {
        arrLines.insert(arrLines.begin() + static_cast<std::ptrdiff_t>(*place.nSectionEnd), strValueLine);
    } else {
        // Trailing blank lines go first, so that exactly one separates the new section from the
        // text before it. The header line stops the loop at the latest.
        while (!arrLines.empty() && TrimBlanks(arrLines.back()).empty())
            arrLines.pop_back();
        arrLines.push_back("");
        arrLines.push_back("[" + strFullKey + "]");
        arrLines.push_back(strValueLine);
    }
    if (!TrimBlanks(arrLines.back()).empty())
        arrLines.push_back("");
    return WriteLines(arrLines);
}

// Works without the lock because a change arrives by rename: the file opened is either the old or
// the new one as a whole. On false, *pstrData is left untouched.
bool CRegistryFile::GetStringValue(const std::string& strKey, const std::string& strName, std::string* pstrData)
{
    std::vector<std::string> arrLines;
    bool bExisted = false;
    if (m_strPath.empty() || !ReadLines(&arrLines, &bExisted))
        return false;
    KeyPlace place = FindKey(arrLines, std::string(RegistryRootKey) + "\\" + strKey, strName);
    // The last line setting the value decides: if it is no string, an earlier string for the same
    // name is not used instead.
    if (!place.value || !place.value->bString)
        return false;
    *pstrData = place.value->strData;
    return true;
}
