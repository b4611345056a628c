#include "maintenance/AppContext.h"

#include "platform/ProgramPath.h"

std::string CAppContext::GetUserFoldersDirectory() const
{
    return m_strWorkingDir + "UserFolders/";
}

std::string CAppContext::GetModuleFolder()
{
    std::string strPath = GetProgramPath();
    size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}
