/*
 * Creates the folders, files and one link in the constructor, then swaps the root marker in test
 * texts for the real path.
 */
#include "FolderTree.h"

#include <filesystem>

CFolderTree::CFolderTree()
{
    for (const char* pszFolder : {"Archive", "Attic", "Mail/INBOX", "Mail/Sent Items", "Mail/Drafts", "Über",
                                  ".hidden", "only/Child", "only/.secret"})
        m_dir.MakeDir(pszFolder);
    for (const char* pszFile : {"Mail/Drafts.txt", "Mail/notes.txt", "only/child.txt", "report.txt", "notes.log"})
        m_dir.WriteFile(pszFile, "x");
    // The link's target is relative, so it resolves from the root that holds the link.
    std::filesystem::create_directory_symlink("Archive", m_dir.Path("linked"));
}

std::string CFolderTree::Expand(const std::string& strText) const
{
    static const std::string strMark = "{R}";
    std::string strResult = strText;
    // The search resumes behind the inserted root, so inserted text is not scanned again.
    for (size_t nAt = strResult.find(strMark); nAt != std::string::npos;
         nAt = strResult.find(strMark, nAt + Root().size()))
        strResult.replace(nAt, strMark.size(), Root());
    return strResult;
}
