/*
 * Registers font files with Qt and keeps a process-wide record of the paths and family names
 * already loaded. initialize() passes its table family by family to loadFamily(), which calls
 * loadFile() for the single files. Errors travel upwards as exceptions: gathered per family, then
 * written to stderr and the client log, so start-up goes on without the font. At the end the
 * application font is switched, whether or not the loads succeeded. The record has no lock, so
 * calls must not overlap on several threads.
 */
#include "quarn_components/quarn_components.h"

#include "core/diagnostics/client_log.h"
#include "presentation/view/text_style.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <cstdio>
#include <stdexcept>

namespace orvento {

namespace {

const QString notoFolder = QStringLiteral("/usr/share/fonts/truetype/noto/");
const QString iconFolder = QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/");

QHash<QString, QStringList> &loadedFiles()
{
    static QHash<QString, QStringList> files; // path -> families it added
    return files;
}

QStringList &families()
{
    static QStringList loaded;
    return loaded;
}

// Adds one file to the application's fonts; throws with the reason.
void loadFile(const QString &path)
{
    // Only successful loads are recorded, so a file that failed is tried again at the next call.
    if (loadedFiles().contains(path)) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }
    // Font files are a few megabytes; anything far larger is no font.
    if (file.size() > 64 * 1024 * 1024) {
        throw std::runtime_error(QStringLiteral("%1: Datei zu groß").arg(path).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // Qt answers -1 when it can't read the data as a font.
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) {
        throw std::runtime_error(QStringLiteral("%1: keine lesbare Schrift").arg(path).toStdString());
    }
    loadedFiles().insert(path, QFontDatabase::applicationFontFamilies(id));
}

// Tries all files before throwing, so one message names every failure. If one of four faces is
// missing, the other three stay registered with Qt, but the family is not listed as loaded.
void loadFamily(const QuarnComponents::FontSource &source)
{
    QStringList errors;
    for (const QString &path : source.files) {
        try {
            loadFile(path);
        } catch (const std::exception &error) {
            errors << QString::fromStdString(error.what());
        }
    }
    if (!errors.isEmpty()) {
        throw std::runtime_error(QStringLiteral("%1: %2").arg(source.family, errors.join(QStringLiteral("; "))).toStdString());
    }
    // A second initialize() with the same table reaches this line again; the test keeps the name
    // from being listed twice.
    if (!families().contains(source.family)) {
        families() << source.family;
    }
}

} // namespace

std::vector<QuarnComponents::FontSource> QuarnComponents::defaultFontSources()
{
    return {
        {QStringLiteral("QuarnIcons"), {iconFolder + QStringLiteral("MaterialIcons-Regular.ttf")}},
        {QStringLiteral("NotoSans"),
         {notoFolder + QStringLiteral("NotoSans-Regular.ttf"), notoFolder + QStringLiteral("NotoSans-Bold.ttf"),
          notoFolder + QStringLiteral("NotoSans-Italic.ttf"), notoFolder + QStringLiteral("NotoSans-BoldItalic.ttf")}},
        {QStringLiteral("NotoSansMono"),
         {notoFolder + QStringLiteral("NotoSansMono-Regular.ttf"), notoFolder + QStringLiteral("NotoSansMono-Bold.ttf")}},
    };
}

// The table is taken by value, so it lives in the coroutine's own frame and does not depend on the
// caller's copy.
Task<void> QuarnComponents::initialize(std::vector<FontSource> sources)
{
    // Every family is tried, whatever happened to the others.
    for (const FontSource &source : sources) {
        try {
            loadFamily(source);
        } catch (const std::exception &error) {
            const QByteArray line = "Quarn Components font loading error: " + QByteArray(error.what()) + "\n";
            std::fputs(line.constData(), stderr);
            std::fflush(stderr);
            ClientLog::instance().warn(QStringLiteral("Schrift nicht geladen: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    // QGuiApplication's font calls need a GUI application; with none, or just a QCoreApplication,
    // this step is skipped.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Starts from the current font, so size and weight are kept and only the family changes.
        QFont font = QGuiApplication::font();
        font.setFamilies({resolveFontFamily(QStringLiteral("NotoSans"))});
        QGuiApplication::setFont(font);
    }
    co_return;
}

QStringList QuarnComponents::loadedFamilies() { return families(); }

} // namespace orvento
