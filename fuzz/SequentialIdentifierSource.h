// Identifiers for the messages a fuzz target appends: numbered from a fixed
// start instead of random, so that an input does the same thing every time it
// runs and a found crash replays exactly. Used on the fuzzing thread only.
#pragma once

#include "platform/IdentifierSource.h"

#include <cstdint>
#include <string>

class CSequentialIdentifierSource final : public CIdentifierSource {
public:
    // Always succeeds: "00000000-0000-4000-8000-" and the count in 12 hex digits.
    bool NewIdentifier(std::string* pstrText) override;

    // Starts the numbering again; called before each input.
    void Restart() { m_nNext = 0; }

private:
    uint64_t m_nNext = 0;
};
