// The real file system, except that making a folder whose path ends with a
// chosen text is refused as access denied, as a protected folder would be.
#pragma once

#include "platform/EnvWrapper.h"

#include <string>

class CRefusingEnv : public CEnvWrapper {
public:
    explicit CRefusingEnv(std::string strRefusedEnding)
        : CEnvWrapper(CEnv::Default()), m_strRefusedEnding(std::move(strRefusedEnding))
    {
    }

    FileErrorCause CreateDirectory(const std::string& strPath, bool* pbExisted) override
    {
        if (strPath.size() >= m_strRefusedEnding.size()
            && strPath.compare(strPath.size() - m_strRefusedEnding.size(), std::string::npos, m_strRefusedEnding) == 0)
            return FileErrorCause::AccessDenied;
        return CEnvWrapper::CreateDirectory(strPath, pbExisted);
    }

private:
    std::string m_strRefusedEnding;
};
