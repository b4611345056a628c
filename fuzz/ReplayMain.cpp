// Runs a fuzz target over the files given on the command line (or the files
// of the folders given), so the targets are exercised by the ordinary test
// run without a fuzzing engine. Inputs run in name order, each named on
// standard error first, so a failing replay shows which input failed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> arrFiles;
    for (int i = 1; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                arrFiles.push_back(entry.path());
        } else {
            arrFiles.emplace_back(argv[i]);
        }
    }
    std::sort(arrFiles.begin(), arrFiles.end());
    for (const auto& path : arrFiles) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::string strBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
    }
    std::printf("replayed %zu inputs\n", arrFiles.size());
    // A corpus that went missing must not pass as replayed.
    return arrFiles.empty() ? 1 : 0;
}
