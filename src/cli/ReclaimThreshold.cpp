#include "ReclaimThreshold.h"

#include "ByteSize.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr char PercentSign = '%';
constexpr double WholePercent = 100.0;
// A percent is kept in millionths of a percent, so that comparing it with a
// mailbox's bytes is exact integer arithmetic at any size.
constexpr uint64_t PercentParts = 1000000;

} // namespace

CReclaimThreshold CReclaimThreshold::Bytes(uint64_t nBytes)
{
    CReclaimThreshold threshold;
    threshold.m_nBytes = nBytes;
    return threshold;
}

std::optional<CReclaimThreshold> CReclaimThreshold::Parse(const std::string& strText, std::string* pstrError)
{
    // Read as an unsigned size, "-5" would be 16 EiB.
    if (strText.find('-') != std::string::npos) {
        *pstrError = "must not be negative";
        return std::nullopt;
    }
    if (!strText.empty() && strText.back() == PercentSign) {
        const std::string strNumber = strText.substr(0, strText.size() - 1);
        double dPercent = 0;
        if (!CLI::detail::lexical_cast(strNumber, dPercent) || !std::isfinite(dPercent) || dPercent < 0 ||
            dPercent > WholePercent) {
            *pstrError = "a percent must be a number from 0 to 100, as 20%";
            return std::nullopt;
        }
        CReclaimThreshold threshold;
        threshold.m_bPercent = true;
        threshold.m_nPercentParts = static_cast<uint64_t>(std::llround(dPercent * PercentParts));
        return threshold;
    }
    // Sizes are read as everywhere the option library reads them: "10MiB",
    // "500k" (k = 1024), a plain number of bytes.
    std::string strBytes = strText;
    std::string strProblem;
    try {
        strProblem = CLI::AsSizeValue(false)(strBytes);
    } catch (const CLI::ValidationError& error) {
        // It throws rather than answers for some texts, as an empty one.
        strProblem = error.what();
    }
    uint64_t nBytes = 0;
    if (!strProblem.empty() || !CLI::detail::lexical_cast(strBytes, nBytes)) {
        *pstrError = "must be a size (10MiB, 500k, a number of bytes) or a percent of the mailbox's size (20%)";
        return std::nullopt;
    }
    return Bytes(nBytes);
}

bool CReclaimThreshold::IsMissedBy(uint64_t nReclaimable, uint64_t nMailboxSize) const
{
    if (!m_bPercent)
        return nReclaimable < m_nBytes;
    using Wide = unsigned __int128;
    return static_cast<Wide>(nReclaimable) * static_cast<Wide>(WholePercent) * PercentParts <
           static_cast<Wide>(m_nPercentParts) * nMailboxSize;
}

bool CReclaimThreshold::TakesAll() const
{
    return m_bPercent ? m_nPercentParts == 0 : m_nBytes == 0;
}

bool CReclaimThreshold::IsAnyReclaim() const
{
    return !m_bPercent && m_nBytes == 1;
}

std::string CReclaimThreshold::Text(bool bExact) const
{
    if (!m_bPercent)
        return CByteSize::Text(m_nBytes, bExact);
    char szPercent[32];
    std::snprintf(szPercent, sizeof szPercent, "%g%%",
                  static_cast<double>(m_nPercentParts) / static_cast<double>(PercentParts));
    return std::string(szPercent) + " of its size";
}
