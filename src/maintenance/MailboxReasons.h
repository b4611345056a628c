// The one-sentence reasons a run gives, in its report, for a mailbox it could
// not do: each is worded here once, so the command line, the log and the
// wizard say the same thing for the same cause. Any thread.
#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <string>

class CEnv;

namespace MailboxReasons {

// Another opener holds a file of the pair.
std::string InUse();
// A file of the pair could not be opened: status says why and which.
std::string OpenFailure(const CStatus& status);
// A write to strPath failed: a full disk when its folder has almost no free
// room left, otherwise a plain write failure.
std::string WriteFailure(CEnv* pEnv, const std::string& strPath);
// The free room strFolder lacks for a rewrite that needs nNeeded bytes.
std::string DiskTooFull(const std::string& strFolder, uint64_t nNeeded, uint64_t nFree);

} // namespace MailboxReasons
