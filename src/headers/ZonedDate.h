// A message's date as an ISO 8601 text that keeps its time zone, read from
// the date text as it stands in the header ("Tue, 15 Dec 2026 01:26:21
// +0100"). The index keeps only the date and time without their zone, so a
// reader that compares dates needs this one. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

// "2026-12-15T01:26:21+01:00" for the header date strRawDate: an optional
// weekday, day, month name, year, hours and minutes with optional seconds,
// and a numeric zone or one of "UT", "UTC", "GMT", "Z". Continuation line
// breaks count as spaces. "" when the text is not such a date.
std::string ZonedIsoDate(std::string_view strRawDate);
