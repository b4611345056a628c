#include "headers/ZonedDate.h"

#include "headers/TextRules.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Zone names that mean UTC; the other obsolete names are ambiguous.
constexpr std::array<std::string_view, 4> UtcZoneNames = {"UT", "UTC", "GMT", "Z"};

// Reads the date and time up to the zone, in the classic locale whatever
// the program's is (the names are English in every header); the first
// pattern that takes the text wins. Returns the zone's text, or false.
bool ParseDateAndTime(const std::string& strText, std::tm* pTime, std::string* pstrZone)
{
    for (const char* pszPattern :
         {"%a, %d %b %Y %H:%M:%S", "%d %b %Y %H:%M:%S", "%a, %d %b %Y %H:%M", "%d %b %Y %H:%M"}) {
        std::istringstream in(strText);
        in.imbue(std::locale::classic());
        *pTime = std::tm{};
        in >> std::get_time(pTime, pszPattern);
        if (in.fail())
            continue;
        std::getline(in, *pstrZone);
        return true;
    }
    return false;
}

// The zone's offset east of UTC in minutes; false when it is not one.
bool ParseZone(std::string_view strZone, int* pnMinutes)
{
    strZone = TextRules::TrimView(strZone);
    // A comment behind the zone, such as "(CET)", says nothing more.
    if (const size_t nComment = strZone.find('('); nComment != std::string_view::npos)
        strZone = TextRules::TrimView(strZone.substr(0, nComment));
    for (std::string_view strUtc : UtcZoneNames) {
        if (strZone == strUtc) {
            *pnMinutes = 0;
            return true;
        }
    }
    if (strZone.size() != 5 || (strZone[0] != '+' && strZone[0] != '-'))
        return false;
    for (size_t i = 1; i < 5; ++i) {
        if (strZone[i] < '0' || strZone[i] > '9')
            return false;
    }
    const int nHours = (strZone[1] - '0') * 10 + (strZone[2] - '0');
    const int nMinutes = (strZone[3] - '0') * 10 + (strZone[4] - '0');
    if (nMinutes > 59)
        return false;
    *pnMinutes = (strZone[0] == '-' ? -1 : 1) * (nHours * 60 + nMinutes);
    return true;
}

} // namespace

std::string ZonedIsoDate(std::string_view strRawDate)
{
    std::string strText;
    TextRules::AppendJoinedTabContinuations(strText, TextRules::TrimView(strRawDate));
    std::tm time{};
    std::string strZone;
    int nOffset = 0;
    if (!ParseDateAndTime(strText, &time, &strZone) || !ParseZone(strZone, &nOffset))
        return std::string();
    const int nAbsolute = nOffset < 0 ? -nOffset : nOffset;
    // Room for every field at its widest, so that no value can cut the text.
    char szIso[128];
    std::snprintf(szIso, sizeof szIso, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec, nOffset < 0 ? '-' : '+', nAbsolute / 60,
                  nAbsolute % 60);
    return szIso;
}
