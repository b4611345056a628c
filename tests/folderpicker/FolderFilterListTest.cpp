/*
 * Checks how the picker's filter list is built from the caller's optional extra text, both as one
 * "|"-separated string and as parsed entries. Each case constructs a list and compares the string,
 * the descriptions and the patterns.
 */
#include "folderpicker/FolderFilterList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct FilterCase {
    // No value adds the "All Files" entry, while an empty string adds nothing to the folders-only
    // one.
    std::optional<std::string> strExtra;
    std::string strFilterText;
    std::vector<std::string> arrDescriptions;
    // One pattern list per description. The folders-only entry has none although its text says
    // ".", and "*.*" is read as "*", which also matches names without a dot.
    std::vector<std::vector<std::string>> arrPatterns;
};

TEST(FolderFilterListTest, FoldersOnlyComesFirstThenTheCallersEntries)
{
    const FilterCase arrCases[] = {
        {std::nullopt,
         "Show Folders Only|.|All Files (*.*)|*.*||",
         {"Show Folders Only", "All Files (*.*)"},
         {{}, {"*"}}},
        {"", "Show Folders Only|.|", {"Show Folders Only"}, {{}}},
        {"Text files|*.txt; *.log|",
         "Show Folders Only|.|Text files|*.txt; *.log|",
         {"Show Folders Only", "Text files"},
         {{}, {"*.txt", "*.log"}}},
        // Reading stops at the first empty description.
        {"Mailboxes|*.qbx|Indexes|*.qoc||Ignored|*.x|",
         "Show Folders Only|.|Mailboxes|*.qbx|Indexes|*.qoc||Ignored|*.x|",
         {"Show Folders Only", "Mailboxes", "Indexes"},
         {{}, {"*.qbx"}, {"*.qoc"}}},
        // A description without patterns is no entry.
        {"Dangling", "Show Folders Only|.|Dangling", {"Show Folders Only"}, {{}}},
    };
    for (const FilterCase& c : arrCases) {
        SCOPED_TRACE(c.strFilterText);
        const CFolderFilterList list(c.strExtra);
        EXPECT_EQ(list.GetFilterText(), c.strFilterText);
        std::vector<std::string> arrDescriptions;
        std::vector<std::vector<std::string>> arrPatterns;
        for (const FolderFilter& filter : list.GetFilters()) {
            arrDescriptions.push_back(filter.strDescription);
            arrPatterns.push_back(filter.arrPatterns);
        }
        EXPECT_EQ(arrDescriptions, c.arrDescriptions);
        EXPECT_EQ(arrPatterns, c.arrPatterns);
    }
}

} // namespace
