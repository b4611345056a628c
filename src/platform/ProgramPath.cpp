/*
 * Asks Linux through the /proc/self/exe link, using the overload that doesn't throw.
 */
#include "ProgramPath.h"

#include <filesystem>
#include <system_error>

std::string GetProgramPath()
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}
