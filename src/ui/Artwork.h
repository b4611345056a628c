// The wizard's pictures, compiled into the program: the header picture and
// the mailbox tree's image strip. They are named by kind and number, as the
// controls ask for them (a picture control shows picture N when it is
// control N). Resource paths are formed here and nowhere else.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class CArtwork {
public:
    // Kinds of resource.
    static constexpr const char* PictureKind = "JPG";
    static constexpr const char* BitmapKind = "BITMAP";

    // The header picture: white fading to blue, a double chevron at its right end.
    static constexpr unsigned HeaderPictureId = 138;
    static constexpr QSize HeaderPictureSize{441, 30};

    // The mailbox tree's images, side by side in one strip.
    static constexpr unsigned TreeImagesId = 132;
    static constexpr QSize TreeImageSize{15, 17};
    static constexpr int TreeImageCount = 18;

    // ":/<kind>/<id>", the name under which a picture is compiled in. The
    // first call makes the compiled-in pictures known to Qt; after that any
    // thread may call it.
    static QString ResourcePath(const char* pszKind, unsigned nId);

    // The tree's image strip; a null pixmap if it cannot be decoded.
    // User-interface thread only (pixmaps live there).
    static QPixmap LoadTreeImages();
};
