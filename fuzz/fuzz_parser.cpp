// Feeds arbitrary bytes to the header parser: every question it answers must
// come back without a crash, hang or read outside the text.
#include "headers/MessageParser.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CMessageParser parser(std::string(reinterpret_cast<const char*>(pData), nSize));
    size_t nTotal = parser.GetFrom().size() + parser.GetSubject().size() + parser.GetDate().size() +
                    parser.GetField("X-Priority:").size();
    nTotal += parser.IsHighPriority() ? 1 : 0;
    std::string strDate(reinterpret_cast<const char*>(pData), nSize);
    nTotal += NormalizeDate(strDate).size();
    // Keeps the answers from being optimised away.
    volatile size_t nSink = nTotal;
    (void)nSink;
    return 0;
}
