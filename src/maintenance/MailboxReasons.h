// The one-sentence reasons a run gives, in its report, for a mailbox it could
// not do: each is worded here once, so the command line, the log and the
// wizard say the same thing for the same cause. Any thread.
#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <string>

class CEnv;

namespace MailboxReasons {

// Why a mailbox is left alone whose data or index file is a symbolic link
// (a write through it could reach a file anywhere, outside the installation
// too), naming the first such file; "" when neither is one.
std::string LinkedFile(CEnv* pEnv, const std::string& strBase);
// The same, where a listing already told whether each file is a link.
std::string LinkedFile(const std::string& strBase, bool bDataLink, bool bIndexLink);
// Another opener holds a file of the pair.
std::string InUse();
// A file of the pair could not be opened: status says why and which.
std::string OpenFailure(const CStatus& status);
// A write to the temporary mailbox's strPath failed, status saying how when
// it is known: a full disk when the system says so or its folder has almost
// no free room left, otherwise a write failure with the system's words.
std::string WriteFailure(CEnv* pEnv, const std::string& strPath, const CStatus& status);
// The data file a rewrite would make takes nForeseen bytes, more than the
// index's 32-bit offsets can address; bRepair: as repair foresees it.
std::string PassesSizeLimit(uint64_t nForeseen, bool bRepair);
// An appended message would have ended beyond that limit.
std::string AppendPassesSizeLimit();
// The free room strFolder lacks for a rewrite that needs nNeeded bytes.
std::string DiskTooFull(const std::string& strFolder, uint64_t nNeeded, uint64_t nFree);

} // namespace MailboxReasons
