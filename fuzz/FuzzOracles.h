// What the fuzz targets check besides the sanitizers: a broken expectation
// ends the process like a crash, so libFuzzer keeps the input and the replay
// test fails. The reference rules here are written independently of the code
// they check, as plainly as the file format allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Prints pszWhat and aborts when bHolds is false.
void FuzzCheck(bool bHolds, const char* pszWhat);

// The pieces between record markers, in file order: the text before the first
// marker, then the text after each marker up to the next one (the search goes
// on behind a marker, so a run of more than eight marker bytes yields one
// marker and some marker bytes in the next piece).
std::vector<std::string> SplitAtRecordMarkers(std::string_view strBytes);

// True when every text of arrTexts occurs in strHaystack, each one starting
// at or behind the end of the one before it.
bool ContainsInOrder(std::string_view strHaystack, const std::vector<std::string>& arrTexts);

// True when strText holds the byte of which record markers are made; a
// reader of an index that holds it in a text may find a record there.
bool HoldsMarkerByte(std::string_view strText);

// True when strPiece holds both tags of a section.
bool HasSection(std::string_view strPiece, std::string_view strStart, std::string_view strEnd);

// The text between the first start tag and the first end tag (both present);
// empty when the end tag starts before the start tag ends.
std::string SectionText(std::string_view strPiece, std::string_view strStart, std::string_view strEnd);
