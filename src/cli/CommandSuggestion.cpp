#include "CommandSuggestion.h"

#include <algorithm>
#include <vector>

namespace {

// Insertions, deletions, substitutions and swaps of two neighbours each
// count one: the slips of a hurried typist.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string CCommandSuggestion::Nearest(const std::string& strTyped, const std::vector<std::string>& arrNames)
{
    std::string strBest;
    size_t nBest = 0;
    for (const std::string& strName : arrNames) {
        // A typed prefix ("comp") is as good as a slip.
        const size_t nDistance =
            strName.rfind(strTyped, 0) == 0 && !strTyped.empty() ? 1 : EditDistance(strTyped, strName);
        if (strBest.empty() || nDistance < nBest) {
            strBest = strName;
            nBest = nDistance;
        }
    }
    if (strBest.empty() || nBest > std::max<size_t>(strBest.size() / 3, 1))
        return std::string();
    return strBest;
}
