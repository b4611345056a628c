// Whether a pair of files is a mailbox at all: its index file, unless empty,
// begins with the signature the format puts at its start. (A data file that
// lost its signature may still hold messages a repair can rebuild, so it
// decides nothing.) An empty pair, as an emptied mailbox may be left, is a
// mailbox with no messages; opening it for writing gives it its headers.
// Reads at most the first bytes of the index; changes nothing. Any thread.
#pragma once

#include <cstdint>
#include <string>

class CEnv;
class CFile;

namespace PairSignature {

// "" when the pair at strBase is a mailbox (or a file is missing or cannot
// be read: that is the opener's to tell); otherwise why not, naming the
// file: "its index file F does not begin with a mailbox signature".
std::string Problem(const std::string& strBase, CEnv* pEnv);
// The same for an index file the caller holds open already: index, named
// strIndex, with nIndexSize bytes.
std::string Problem(CFile& index, uint64_t nIndexSize, const std::string& strIndex);

} // namespace PairSignature
