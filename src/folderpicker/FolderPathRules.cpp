/*
 * Turns a typed path into a decision by looking first at the raw text and then, for the forms that
 * need it, at the disk. Special forms such as "//" or "C:/" are tested before resolving, because
 * Resolve merges repeated separators and would lose the difference. Decisions carry the typed text
 * rather than the resolved path, so a relative text has to go through Resolve before CreateFolder
 * takes it. No result of a disk check is kept between calls: the object holds just its CEnv
 * pointer, and CreateFolder looks at each level again instead of relying on an earlier decision.
 */
#include "folderpicker/FolderPathRules.h"

#include "folderpicker/FolderPickerTexts.h"

#include <algorithm>

namespace {

constexpr char Separator = '/';
// A drive root typed out of habit may end with either separator.
constexpr char ForeignSeparator = '\\';
constexpr const char* WhiteSpace = " \t\r\n\v\f";

bool EndsWithSeparator(const std::string& strText)
{
    return !strText.empty() && strText.back() == Separator;
}

bool StartsWithDoubleSeparator(const std::string& strText)
{
    return strText.size() >= 2 && strText[0] == Separator && strText[1] == Separator;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive prefix: a letter and a colon. No drive exists here, so every check
// of one fails and every text that needs one is refused as an invalid drive.
bool HasDriveLetter(const std::string& strText)
{
    return strText.size() > 1 && IsAsciiLetter(strText[0]) && strText[1] == ':';
}

bool IsDriveRoot(const std::string& strText)
{
    return strText.size() == 3 && HasDriveLetter(strText) &&
           (strText[2] == Separator || strText[2] == ForeignSeparator);
}

// A text of the network form ("//server", "//server/share") that reaches
// no folder below a share.
bool NamesNoFolderBelowShare(const std::string& strText)
{
    return StartsWithDoubleSeparator(strText) && std::count(strText.begin() + 2, strText.end(), Separator) < 2;
}

// Turns "/" into "" and "//" into "/", which mean something else, so both callers deal with those
// forms before using the result.
std::string WithoutOneTrailingSeparator(const std::string& strText)
{
    return EndsWithSeparator(strText) ? strText.substr(0, strText.size() - 1) : strText;
}

// Characters, not bytes: a name of 30 accented letters is 30 long.
size_t CountCharacters(const std::string& strUtf8)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts each
    // character once, so "é" with its two bytes adds 1.
    return static_cast<size_t>(std::count_if(strUtf8.begin(), strUtf8.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Folds ASCII letters only; other bytes, accented letters included, must match exactly.
bool EqualIgnoringCase(const std::string& strA, const std::string& strB)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

} // namespace

CFolderPathRules::CFolderPathRules(CEnv* pEnv) : m_pEnv(pEnv)
{
}

std::string CFolderPathRules::RootFolder()
{
    return std::string(1, Separator);
}

// With "/home/ann/" shown, "../bob//x/" is joined to "/home/ann/../bob//x/", keeps the parts home,
// bob and x, and gives "/home/bob/x". The disk is not asked, so the result need not exist.
std::string CFolderPathRules::Resolve(const std::string& strText, const std::string& strShownFolder)
{
    const bool bAbsolute = !strText.empty() && strText[0] == Separator;
    // An empty shown folder counts as "/", which lets other methods pass "" to normalise an
    // absolute path.
    const std::string strBase =
        strShownFolder.empty() ? std::string(1, Separator) : WithTrailingSeparator(strShownFolder);
    const std::string strJoined = bAbsolute ? strText : strBase + strText;

    std::vector<std::string> arrParts;
    size_t nStart = 0;
    // The last part ends at the text's size, which puts nStart one past it and ends the loop. A
    // text ending with a separator gives one more, empty part, which is skipped.
    while (nStart <= strJoined.size()) {
        size_t nEnd = strJoined.find(Separator, nStart);
        if (nEnd == std::string::npos)
            nEnd = strJoined.size();
        const std::string strPart = strJoined.substr(nStart, nEnd - nStart);
        // A ".." with nothing left to remove is ignored, so "/../a" gives "/a" and no text climbs
        // above the root.
        if (strPart == "..") {
            if (!arrParts.empty())
                arrParts.pop_back();
        } else if (!strPart.empty() && strPart != ".") {
            arrParts.push_back(strPart);
        }
        nStart = nEnd + 1;
    }
    std::string strResult;
    for (const std::string& strPart : arrParts)
        strResult += Separator + strPart;
    // No part is left for "/" or "/a/..", and the empty result then stands for the root.
    return strResult.empty() ? std::string(1, Separator) : strResult;
}

std::string CFolderPathRules::WithTrailingSeparator(const std::string& strPath)
{
    return strPath.empty() || EndsWithSeparator(strPath) ? strPath : strPath + Separator;
}

std::string CFolderPathRules::ParentFolder(const std::string& strPath)
{
    const std::string strFolder = Resolve(strPath, std::string());
    // Resolve's result begins with a separator, so one is found here. At position 0 the folder is
    // "/" or lies directly below it, and the parent is "/".
    const size_t nSlash = strFolder.rfind(Separator);
    return nSlash == 0 ? std::string(1, Separator) : strFolder.substr(0, nSlash);
}

std::vector<std::string> CFolderPathRules::FolderChain(const std::string& strPath)
{
    const std::string strFolder = Resolve(strPath, std::string());
    std::vector<std::string> arrChain{std::string(1, Separator)};
    // Without this check "/" would enter the chain twice, as the loop body runs at least once.
    if (strFolder.size() > 1) {
        size_t nSlash = 0;
        do {
            nSlash = strFolder.find(Separator, nSlash + 1);
            // For "/a/b" the first round cuts at 2 and adds "/a"; the second finds no separator,
            // and substr up to npos adds the whole "/a/b".
            arrChain.push_back(strFolder.substr(0, nSlash));
        } while (nSlash != std::string::npos);
    }
    return arrChain;
}

// The box may show the folder with a separator the user did not type: "/home/Ann" matches
// "/home/ann/". A relative text such as "docs" does not match a full path and is put back.
bool CFolderPathRules::LandedWhereTyped(const std::string& strTyped, const std::string& strNow)
{
    // A text begun with "." names a place relative to the old folder, which
    // the new folder's full path can never repeat; keeping it would be wrong.
    return strTyped.empty() || strTyped[0] == '.' || EqualIgnoringCase(strNow, strTyped) ||
           EqualIgnoringCase(strNow, strTyped + Separator);
}

bool CFolderPathRules::IsNewFolderNameAllowed(const std::string& strText)
{
    // Only the last part is measured; longer names earlier in the text pass. A text ending with a
    // separator has an empty last part and passes too.
    const size_t nSlash = strText.rfind(Separator);
    if (nSlash == std::string::npos)
        return true;
    const std::string strName = strText.substr(nSlash + 1);
    const size_t nFirst = strName.find_first_not_of(WhiteSpace);
    if (nFirst == std::string::npos)
        return true;
    const size_t nLast = strName.find_last_not_of(WhiteSpace);
    return CountCharacters(strName.substr(nFirst, nLast - nFirst + 1)) <= FolderPickerMaxNewNameLength;
}

// The appended lines begin with a line feed, so the typed text stands on a line of its own. Accept
// gives an empty message.
std::string CFolderPathRules::MessageText(const OpenDecision& decision)
{
    switch (decision.verdict) {
    case OpenVerdict::NotValidFolder:
        return decision.strText + FolderPickerNotValidFolder;
    case OpenVerdict::DriveInvalid:
        return decision.strText + FolderPickerDriveInvalid;
    case OpenVerdict::FileNotDirectory:
        return decision.strText + FolderPickerFileNotDirectory;
    case OpenVerdict::AskCreate:
        return CreateQuestionText(decision.strText);
    case OpenVerdict::Accept:
        break;
    }
    return std::string();
}

std::string CFolderPathRules::CreateQuestionText(const std::string& strText)
{
    return strText + FolderPickerCreateQuestion;
}

std::string CFolderPathRules::CreateFailedText(const std::string& strText, const CStatus& status)
{
    return strText + FolderPickerCreateFailed + status.Text();
}

bool CFolderPathRules::IsExistingFolder(const std::string& strPath) const
{
    return m_pEnv->IsDirectory(strPath);
}

std::string CFolderPathRules::StartingFolder(const std::string& strInitial) const
{
    if (strInitial.empty() || strInitial[0] != Separator)
        return std::string();
    std::string strFolder = Resolve(strInitial, std::string());
    while (!IsExistingFolder(strFolder)) {
        // The root is its own parent, so without this exit the loop would never end when "/" is
        // not reported as a folder.
        if (strFolder.size() == 1)
            return std::string();
        strFolder = ParentFolder(strFolder);
    }
    return strFolder;
}

OpenDecision CFolderPathRules::DecideOpen(const std::string& strText, const std::string& strShownFolder) const
{
    const size_t nLength = strText.size();
    if (nLength == 0)
        return {OpenVerdict::Accept, strText};
    if (nLength == 1 && strText[0] == Separator)
        return {OpenVerdict::Accept, strText};
    // Has to precede the stripping below, which would make "//" into "/".
    if (nLength == 2 && StartsWithDoubleSeparator(strText))
        return {OpenVerdict::NotValidFolder, strText};
    if ((nLength == 2 && HasDriveLetter(strText)) || IsDriveRoot(strText))
        return {OpenVerdict::DriveInvalid, strText};

    const std::string strShort = WithoutOneTrailingSeparator(strText);
    const std::string strPath = Resolve(strShort, strShownFolder);
    // The disk is asked before the drive and share checks, so an existing folder named "C:docs"
    // below the shown one is accepted, and "//server/share" is accepted when "/server/share"
    // exists.
    if (IsExistingFolder(strPath))
        return {OpenVerdict::Accept, strShort};
    // Folders have been accepted above, so whatever exists here is something else.
    if (m_pEnv->PathExists(strPath))
        return {OpenVerdict::FileNotDirectory, strShort};
    if (HasDriveLetter(strShort))
        return {OpenVerdict::DriveInvalid, strShort};
    if (NamesNoFolderBelowShare(strShort))
        return {OpenVerdict::NotValidFolder, strShort};
    // Reached by plain missing paths, and by "//server/share/x", which has two separators behind
    // the leading pair.
    return {OpenVerdict::AskCreate, strShort};
}

EnterDecision CFolderPathRules::DecideEnter(const std::string& strText, const std::string& strShownFolder) const
{
    // These forms keep their last separator, since it is what tells them from "", "/" and "C:".
    const bool bKeepsSeparator = strText == "/" || strText == "//" || IsDriveRoot(strText);
    const std::string strShort = bKeepsSeparator ? strText : WithoutOneTrailingSeparator(strText);
    const size_t nLength = strShort.size();
    // These forms move without a look at the disk. "//server/" has become "//server" by now and
    // belongs here, while "//server/share" has a further separator and goes on to the check below.
    const bool bMoveAtOnce =
        nLength == 0 || strShort == "/" ||
        (StartsWithDoubleSeparator(strShort) && strShort.find(Separator, 2) == std::string::npos) ||
        (nLength == 2 && HasDriveLetter(strShort)) || IsDriveRoot(strShort);
    if (bMoveAtOnce)
        return {EnterAction::Move, strShort};
    // An existing file also takes this branch, as does a missing "C:docs"; neither leads to the
    // question about creating a folder.
    if (m_pEnv->PathExists(Resolve(strShort, strShownFolder)) || HasDriveLetter(strShort))
        return {EnterAction::MoveAndTidy, strShort};
    return {EnterAction::AskCreate, strShort};
}

EditAction CFolderPathRules::DecideAfterEdit(const std::string& strText, const std::string& strShownFolder) const
{
    // Comes before the separator check, where Resolve would turn "//" into "/" and move the list
    // to the root while a network form is still being typed.
    if (strText == "//" || IsDriveRoot(strText))
        return EditAction::Nothing;
    if (strText == "/")
        return EditAction::Move;
    if (EndsWithSeparator(strText))
        return IsExistingFolder(Resolve(strText, strShownFolder)) ? EditAction::Move : EditAction::Nothing;
    return EditAction::Complete;
}

std::optional<std::string> CFolderPathRules::CompletionSuffix(const std::string& strText,
                                                              const std::string& strShownFolder) const
{
    // "/home/an" splits into the folder "/home/" and the prefix "an"; an only match "ann" then
    // gives "n". Without a separator the whole text is the prefix and the shown folder is
    // searched.
    const size_t nSlash = strText.rfind(Separator);
    const std::string strFolderPart = nSlash == std::string::npos ? std::string() : strText.substr(0, nSlash + 1);
    const std::string strPrefix = nSlash == std::string::npos ? strText : strText.substr(nSlash + 1);
    const std::string strFolder = WithTrailingSeparator(Resolve(strFolderPart, strShownFolder));

    std::vector<DirEntry> arrEntries;
    if (!m_pEnv->ListDirectory(strFolder, &arrEntries))
        return std::nullopt;
    unsigned nFolders = 0;
    std::string strMatch;
    for (const DirEntry& entry : arrEntries) {
        // Compares at most as many bytes as the prefix has; a shorter name differs, so every match
        // is at least as long as the prefix.
        if (entry.strName.compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        // Only an empty prefix can reach a hidden name; the list does not
        // show those, so neither does completion.
        if (strPrefix.empty() && entry.bHidden)
            continue;
        // Only links need the extra disk check, which tells whether they lead to a folder.
        const bool bFolder = entry.bDirectory || (entry.bSymlink && IsExistingFolder(strFolder + entry.strName));
        if (bFolder) {
            ++nFolders;
            strMatch = entry.strName;
        }
    }
    // A whole name does not win over a longer one: with "ann" and "anna" present, "ann" gets no
    // completion.
    if (nFolders != 1)
        return std::nullopt;
    return strMatch.substr(strPrefix.size());
}

CStatus CFolderPathRules::CreateFolder(const std::string& strPath) const
{
    // FolderChain would resolve a relative path against "/" and the folders would be made there.
    if (strPath.empty() || strPath[0] != Separator)
        return CStatus::Failure(FileErrorCause::BadPath, strPath);
    // Goes from the root down, so each parent exists before its child is made: with only "/a"
    // present, "/a/b/c" makes "/a/b" and then "/a/b/c".
    for (const std::string& strFolder : FolderChain(strPath)) {
        if (IsExistingFolder(strFolder))
            continue;
        // A file in the way would make mkdir report only that something exists.
        if (m_pEnv->PathExists(strFolder))
            return CStatus::Failure(FileErrorCause::BadPath, strFolder);
        bool bExisted = false;
        const CStatus status = m_pEnv->CreateDirectory(strFolder, &bExisted);
        if (!status.IsOk())
            return status;
    }
    return CStatus::Ok();
}
