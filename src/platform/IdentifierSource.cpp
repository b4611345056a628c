#include "IdentifierSource.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cstring>

namespace {

// Random (version 4) identifiers, each from its own 16 bytes of a pool of
// kernel randomness that is drawn anew, whole, once it is used up: no byte
// serves twice. The process forks only to start other programs at once, so
// no copy of the pool goes on handing out the same bytes.
class CRandomIdentifierSource final : public CIdentifierSource {
public:
    bool NewIdentifier(std::string* pstrText) override
    {
        if (m_nUsed + sizeof(uuid_t) > sizeof m_pool && !Refill())
            return false;
        uuid_t uuid;
        std::memcpy(uuid, m_pool + m_nUsed, sizeof uuid);
        m_nUsed += sizeof uuid;
        uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40); // version 4
        uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80); // RFC 4122 variant
        char szText[37];
        uuid_unparse_upper(uuid, szText);
        pstrText->assign(szText, 36);
        return true;
    }

private:
    bool Refill()
    {
        size_t nFilled = 0;
        while (nFilled < sizeof m_pool) {
            ssize_t n = ::getrandom(m_pool + nFilled, sizeof m_pool - nFilled, 0);
            if (n <= 0)
                return false;
            nFilled += static_cast<size_t>(n);
        }
        m_nUsed = 0;
        return true;
    }

    unsigned char m_pool[RandomPoolSize];
    size_t m_nUsed = sizeof m_pool;
};

} // namespace

std::unique_ptr<CIdentifierSource> CIdentifierSource::MakeRandom()
{
    return std::make_unique<CRandomIdentifierSource>();
}
