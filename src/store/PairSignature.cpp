/*
 * The path form opens the index read-only and passes it on with its size; the open-file form
 * compares its leading bytes with the signature. A failed open, size query or read gives the same
 * empty answer as a good index.
 */
#include "store/PairSignature.h"

#include "platform/Env.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <memory>

namespace PairSignature {

std::string Problem(const std::string& strBase, CEnv* pEnv)
{
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    std::unique_ptr<CFile> pFile = pEnv->OpenFile(strIndex, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    if (!pFile || !pFile->GetSize(&nSize))
        return std::string();
    return Problem(*pFile, nSize, strIndex);
}

std::string Problem(CFile& index, uint64_t nIndexSize, const std::string& strIndex)
{
    if (nIndexSize == 0)
        return std::string();
    std::string strStart(MailboxFormat::SignatureSize, '\0');
    size_t nRead = 0;
    if (!index.ReadAt(0, strStart.data(), strStart.size(), &nRead))
        return std::string();
    // Cut to the bytes really read, a shorter index differs in length and is reported.
    strStart.resize(nRead);
    if (strStart != MailboxFormat::Signature)
        return "its index file " + strIndex + " does not begin with a mailbox signature";
    return std::string();
}

} // namespace PairSignature
