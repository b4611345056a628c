#include "ui/Artwork.h"

#include <mutex>

// The pictures live in a static library, whose resource registration the
// linker would drop as unreferenced: registering them explicitly keeps them.
// Outside any namespace, as the registration function is declared in place.
static void RegisterArtwork()
{
    Q_INIT_RESOURCE(artwork);
}

QString CArtwork::ResourcePath(const char* pszKind, unsigned nId)
{
    static std::once_flag s_registered;
    std::call_once(s_registered, RegisterArtwork);
    return QStringLiteral(":/%1/%2").arg(QString::fromLatin1(pszKind)).arg(nId);
}

QPixmap CArtwork::LoadTreeImages()
{
    return QPixmap(ResourcePath(BitmapKind, TreeImagesId));
}
