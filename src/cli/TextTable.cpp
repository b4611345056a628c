/*
 * Collects rows of cells and prints them in aligned columns. Print goes over the rows twice, first
 * for each column's widest cell, then to pad and write.
 */
#include "TextTable.h"

#include <uniwidth.h>

#include <algorithm>
#include <cstdint>

size_t CTextTable::DisplayWidth(const std::string& strText)
{
    const int nWidth = u8_strwidth(reinterpret_cast<const uint8_t*>(strText.c_str()), "UTF-8");
    return nWidth > 0 ? static_cast<size_t>(nWidth) : 0;
}

CTextTable::CTextTable(std::vector<bool> arrRightAligned) : m_arrRightAligned(std::move(arrRightAligned))
{
}

void CTextTable::AddRow(std::vector<std::string> arrCells)
{
    // Short rows gain empty cells and surplus cells are dropped, so Print can index widths and
    // alignments by cell.
    arrCells.resize(m_arrRightAligned.size());
    m_arrRows.push_back(std::move(arrCells));
}

void CTextTable::Print(std::ostream& out) const
{
    std::vector<size_t> arrWidths(m_arrRightAligned.size(), 0);
    for (const auto& arrRow : m_arrRows) {
        for (size_t i = 0; i < arrRow.size(); ++i)
            arrWidths[i] = std::max(arrWidths[i], DisplayWidth(arrRow[i]));
    }
    for (const auto& arrRow : m_arrRows) {
        std::string strLine;
        for (size_t i = 0; i < arrRow.size(); ++i) {
            const std::string strPad(arrWidths[i] - DisplayWidth(arrRow[i]), ' ');
            if (i > 0)
                strLine += "  ";
            strLine += m_arrRightAligned[i] ? strPad + arrRow[i] : arrRow[i] + strPad;
        }
        // For a line of blanks only, find_last_not_of gives npos; adding 1 wraps to 0 and the
        // whole line is erased.
        strLine.erase(strLine.find_last_not_of(' ') + 1);
        out << strLine << '\n';
    }
}
