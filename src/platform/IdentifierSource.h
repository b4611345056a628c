// Where new unique identifiers come from: random 128-bit identifiers in their
// 36-character text form. Handed down in the services bundle; tests hand down
// a source that fails or repeats. One thread at a time per object.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CIdentifierSource {
public:
    virtual ~CIdentifierSource() = default;

    // A new identifier as 36 characters (8-4-4-4-12 hex digits); false when
    // none could be made.
    virtual bool NewIdentifier(std::string* pstrText) = 0;

    // A source of random (version 4) identifiers, drawn from the kernel.
    static std::unique_ptr<CIdentifierSource> MakeRandom();
    // The random source draws this many bytes from the kernel at a time, 16
    // for each identifier: a compaction of a million small messages then
    // costs a few hundred system calls, not one per message.
    static constexpr size_t RandomPoolSize = 64 << 10;
};
