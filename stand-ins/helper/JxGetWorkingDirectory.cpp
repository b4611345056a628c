// Stand-in for the in-house start-up helper: tells where Zarvell keeps its
// working files. The answer comes from the environment variable
// PELLOQUIN_ZVL_WORKDIR when it is set, otherwise from the per-user setting
// file $XDG_CONFIG_HOME/Quorvik/Zarvell.ini (default ~/.config/Quorvik/...),
// section [Zarvell], key WorkingDirectory.

#include <ini.h>

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* KeyZarvell = "Quorvik";
constexpr const char* EnvWorkingDirectory = "PELLOQUIN_ZVL_WORKDIR";

std::string ConfigHome()
{
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    if (pszConfig && pszConfig[0] == '/')
        return pszConfig;
    const char* pszHome = std::getenv("HOME");
    if (!pszHome || !*pszHome) {
        const struct passwd* pUser = ::getpwuid(::getuid());
        pszHome = pUser ? pUser->pw_dir : nullptr;
    }
    if (!pszHome || !*pszHome)
        return std::string();
    return std::string(pszHome) + "/.config";
}

int OnSetting(void* pUser, const char* pszSection, const char* pszName, const char* pszValue)
{
    if (::strcasecmp(pszSection, "Zarvell") == 0 && ::strcasecmp(pszName, "WorkingDirectory") == 0)
        *static_cast<std::string*>(pUser) = pszValue;
    return 1;
}

std::string SettingFileValue()
{
    std::string strConfig = ConfigHome();
    if (strConfig.empty())
        return std::string();
    std::string strValue;
    // A malformed line further down does not take back a value already read.
    ::ini_parse((strConfig + "/Quorvik/Zarvell.ini").c_str(), OnSetting, &strValue);
    return strValue;
}

std::string WorkingDirectory()
{
    const char* pszEnv = std::getenv(EnvWorkingDirectory);
    std::string strDir = pszEnv ? std::string(pszEnv) : SettingFileValue();
    // A relative directory is handed on as it is set: the program that
    // asked tells the user it cannot be used, which an empty answer could not.
    if (strDir.empty())
        return std::string();
    if (strDir.back() != '/')
        strDir += '/';
    return strDir;
}

} // namespace

// Writes the working directory for pszKey into pszBuffer (nSize bytes,
// terminator included) and returns its length. An unknown key, an unknown
// directory, or one that does not fit leaves an empty text and returns 0.
extern "C" __attribute__((visibility("default"))) int JxGetWorkingDirectory(const char* pszKey, char* pszBuffer,
                                                                            int nSize)
{
    if (!pszBuffer || nSize <= 0)
        return 0;
    pszBuffer[0] = '\0';
    if (!pszKey || std::strcmp(pszKey, KeyZarvell) != 0)
        return 0;
    std::string strDir = WorkingDirectory();
    if (strDir.empty() || strDir.size() >= static_cast<size_t>(nSize))
        return 0;
    std::memcpy(pszBuffer, strDir.c_str(), strDir.size() + 1);
    return static_cast<int>(strDir.size());
}
