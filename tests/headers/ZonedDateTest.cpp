/*
 * Checks the conversion of a raw header date to ISO form with its offset, and that CHeaderFields
 * supplies the raw text this needs. The last test ties them together by passing GetRawDate to
 * ZonedIsoDate.
 */
#include "headers/ZonedDate.h"
#include "headers/HeaderFields.h"

#include <gtest/gtest.h>

namespace {

struct ZonedCase {
    const char* pszRaw;
    const char* pszIso;
};

TEST(ZonedDateTest, KeepsTheZoneOfEveryUsualForm)
{
    // Missing seconds become 00 and a one-digit day is padded, so "1 Dec 2026 23:05 GMT" gives
    // "2026-12-01T23:05:00+00:00". The clock time is not converted; the offset is only added
    // behind it.
    const ZonedCase arrCases[] = {
        {"Tue, 15 Dec 2026 01:26:21 +0100", "2026-12-15T01:26:21+01:00"},
        {"15 Dec 2026 01:26:21 -0530", "2026-12-15T01:26:21-05:30"},
        {"Tue, 1 Dec 2026 23:05 GMT", "2026-12-01T23:05:00+00:00"},
        {"  Mon, 30 Nov 2026 08:00:00 +0000 (UTC)  ", "2026-11-30T08:00:00+00:00"},
        {"Tue, 15 Dec 2026\r\n\t01:26:21 +0900", "2026-12-15T01:26:21+09:00"},
        // Without a zone, or with one that names no offset, there is
        // nothing to keep: no date is better than one that is off by hours.
        {"15 Dec 2026 01:26:21", ""},
        {"15 Dec 2026 01:26:21 EST", ""},
        {"15 Dec 2026 01:26:21 +01", ""},
        {"yesterday", ""},
        {"", ""},
    };
    for (const ZonedCase& c : arrCases)
        EXPECT_EQ(ZonedIsoDate(c.pszRaw), c.pszIso) << c.pszRaw;
}

// GetDate has already lost the zone, so only the raw text can be converted. Both take the Received
// line before the Date field.
TEST(ZonedDateTest, TheRawDateIsTheTextTheIndexDateIsCutFrom)
{
    const CHeaderFields received("Received: from a by b; Tue, 15 Dec 2026 01:26:21 +0100\r\n"
                                 "Date: Mon, 14 Dec 2026 10:00:00 -0800\r\n");
    EXPECT_EQ(received.GetRawDate(), "Tue, 15 Dec 2026 01:26:21 +0100");
    EXPECT_EQ(received.GetDate(), "15 Dec 2026 01:26:21");

    const CHeaderFields dated("Subject: x\r\nDate: Mon, 14 Dec 2026 10:00:00 -0800\r\n");
    EXPECT_EQ(dated.GetRawDate(), "Mon, 14 Dec 2026 10:00:00 -0800");
    EXPECT_EQ(ZonedIsoDate(dated.GetRawDate()), "2026-12-14T10:00:00-08:00");

    const CHeaderFields none("Subject: x\r\n");
    EXPECT_EQ(none.GetRawDate(), "");
}

} // namespace
