#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace orvento {

// The application's assets ("assets/images/kavrel_icon.png" ...), looked up
// in the asset folder the program is given at start. A name that leaves the
// folder or names no readable image gives an empty image, logged once at
// level warn.
class Assets {
public:
    // The folder that holds "assets/"; set once at start (tests set their own).
    static void setRoot(const QString &folder);
    static QString root();

    // The file of the asset, or an empty text when the name is no plain
    // relative path inside the folder.
    static QString path(const QString &name);
    // The decoded image (kept after the first load); empty when missing.
    static QImage image(const QString &name);
    // The image with every pixel in the colour, its alpha kept (a tinted icon).
    static QImage tinted(const QString &name, QColor color);
};

} // namespace orvento
