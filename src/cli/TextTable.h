// Rows printed in aligned columns: text columns padded on the right, number
// columns on the left, widths counted in the columns a terminal gives UTF-8
// text (a wide character, as most of Chinese or Japanese, takes two).
#pragma once

#include <ostream>
#include <string>
#include <vector>

class CTextTable {
public:
    // One flag per column: true for a number column (aligned right).
    explicit CTextTable(std::vector<bool> arrRightAligned);

    void AddRow(std::vector<std::string> arrCells);
    // Every row, columns two spaces apart, no trailing blanks. Main thread.
    void Print(std::ostream& out) const;

    // The columns strText takes on a terminal. Any thread.
    static size_t DisplayWidth(const std::string& strText);

private:
    std::vector<bool> m_arrRightAligned;
    std::vector<std::vector<std::string>> m_arrRows;
};
