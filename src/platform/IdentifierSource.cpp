#include "IdentifierSource.h"

#include <uuid/uuid.h>

namespace {

class CRandomIdentifierSource final : public CIdentifierSource {
public:
    bool NewIdentifier(std::string* pstrText) override
    {
        uuid_t uuid;
        uuid_generate_random(uuid);
        char szText[37];
        uuid_unparse(uuid, szText);
        pstrText->assign(szText, 36);
        return true;
    }
};

CRandomIdentifierSource g_randomSource;
CIdentifierSource* g_pSource = &g_randomSource;

} // namespace

CIdentifierSource* CIdentifierSource::Current()
{
    return g_pSource;
}

CIdentifierSource* CIdentifierSource::SetCurrent(CIdentifierSource* pSource)
{
    CIdentifierSource* pPrevious = g_pSource;
    g_pSource = pSource ? pSource : &g_randomSource;
    return pPrevious;
}
