/*
 * Turns an asset name into a decoded image. The root folder, the decoded images and the names
 * already reported are shared by the whole process; a lookup tries the kept images, then path(),
 * then the file, and tinted() recolours what image() returns.
 */
#include "presentation/view/assets.h"

#include "core/diagnostics/client_log.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSet>

namespace orvento {

namespace {
QString assetRoot;
QHash<QString, QImage> &cache()
{
    static QHash<QString, QImage> images;
    return images;
}
QSet<QString> &warned()
{
    static QSet<QString> names;
    return names;
}

void warnOnce(const QString &name, const QString &why)
{
    if (!warned().contains(name)) {
        warned().insert(name);
        ClientLog::instance().warn(QStringLiteral("Asset \"%1\" nicht verfügbar: %2").arg(name, why));
    }
}
} // namespace

void Assets::setRoot(const QString &folder)
{
    assetRoot = folder;
    // Both collections describe the old folder, so an image or a failure kept from it must not
    // answer for the new one.
    cache().clear();
    warned().clear();
}

QString Assets::root() { return assetRoot; }

QString Assets::path(const QString &name)
{
    if (assetRoot.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QChar(0))) {
        return {};
    }
    // Cleaning resolves inner dots before the check: "a/../b.png" becomes "b.png" and passes,
    // "a/../../b.png" becomes "../b.png" and is refused.
    const QString cleaned = QDir::cleanPath(name);
    if (cleaned == u".." || cleaned.startsWith(QStringLiteral("../"))) {
        return {};
    }
    return QDir(assetRoot).filePath(cleaned);
}

QImage Assets::image(const QString &name)
{
    const auto found = cache().constFind(name);
    if (found != cache().constEnd()) {
        return *found;
    }
    const QString file = path(name);
    QImage image;
    if (file.isEmpty()) {
        warnOnce(name, QStringLiteral("kein gültiger Name oder kein Asset-Ordner"));
    } else if (!QFileInfo(file).isFile()) {
        warnOnce(name, QStringLiteral("Datei fehlt"));
    } else if (!image.load(file)) {
        warnOnce(name, QStringLiteral("Bild nicht lesbar"));
    }
    // Failures are kept as null images too, so a missing file is not tried again until setRoot().
    cache().insert(name, image);
    return image;
}

QImage Assets::tinted(const QString &name, QColor color)
{
    QImage source = image(name);
    if (source.isNull()) {
        return source;
    }
    QImage result = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // SourceIn scales the fill by the alpha already there, so transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

} // namespace orvento
