#include "maintenance/AppContext.h"

#include "platform/ProgramPath.h"
#include "store/FileNames.h"

std::string CAppContext::GetUserFoldersDirectory() const
{
    return m_strWorkingDir + "UserFolders/";
}

std::string CAppContext::GetModuleFolder()
{
    // The program's path is absolute, or "" when it cannot be read.
    const std::string strPath = GetProgramPath();
    return strPath.empty() ? std::string() : FileNames::FolderOf(strPath);
}
