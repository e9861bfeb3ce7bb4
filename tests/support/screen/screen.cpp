/*
 * Shows a widget in a ThemeScope window and drives it with simulated pointer input and virtual
 * time. Input goes to the native window through QTest, and settle() then runs the pending events
 * before the call returns. Gestures and animations share one ManualScheduler, which advance() and
 * drag() move on. The pointer's kind, position and pressed state are kept between calls, since
 * release() takes no arguments; press() therefore has to come before moveTo() and release().
 */
#include "support/screen/screen.h"

#include "presentation/widgets/ink_ripple.h"
#include "quarn_components/quarn_components.h"

#include <QApplication>
#include <QDir>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <QWindow>

namespace orvento::test {

namespace {
QPointingDevice *touchScreen()
{
    // One device serves the whole process, so press, move and release of a touch come from the
    // same one.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}
} // namespace

void ensureScreenFonts()
{
    // Runs on the first call only and keeps its result: after a failed load each later call fails
    // as well, without another try.
    static const bool loaded = [] {
        auto task = QuarnComponents::initialize();
        drainPosted();
        return task.isReady();
    }();
    ASSERT_TRUE(loaded);
}

Screen::Screen(QWidget *content, QSize size, AppTheme theme)
    : clock_(scheduler_), clockScope_(clock_), arena_(scheduler_), content_(content)
{
    ensureScreenFonts();
    scope_ = std::make_unique<ThemeScope>(std::move(theme));
    scope_->setAttribute(Qt::WA_DontShowOnScreen, false);
    scope_->setContent(content);
    scope_->resize(size);
    scope_->show();
    settle();
}

Screen::~Screen()
{
    if (down_) {
        arena_.cancel();
    }
    // Destroyed by hand ahead of the other members, so that drainPosted() runs after the window is
    // gone but while scheduler, clock and arena still exist.
    scope_.reset();
    drainPosted();
}

void Screen::setTheme(AppTheme theme)
{
    scope_->setTheme(std::move(theme));
    settle();
}

void Screen::setContent(QWidget *content)
{
    content_ = content;
    scope_->setContent(content);
    settle();
}

void Screen::resize(QSize size)
{
    scope_->resize(size);
    settle();
}

void Screen::settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    drainPosted();
}

QString Screen::artifactPath(const QString &name)
{
    QString base = qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR");
    if (base.isEmpty()) {
        base = QDir::currentPath();
    }
    const QString folder = QDir(base).filePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

QImage Screen::grab(const QString &name)
{
    settle();
    QImage image = scope_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Only the ratio changes, not the pixels: at a scale of 2 a window 100 wide gives an image 200
    // wide.
    image.setDevicePixelRatio(1.0);
    image.save(artifactPath(name));
    return image;
}

QWidget *Screen::byName(const QString &objectName) const
{
    // The content wins over a descendant of the same name. The pointer turns null when the widget
    // is deleted, hence the check.
    if (content_ && content_->objectName() == objectName) {
        return content_;
    }
    return scope_->findChild<QWidget *>(objectName);
}

QWidget *Screen::byAccessibleName(const QString &name) const
{
    // The first match counts when several widgets share the name.
    for (QWidget *w : scope_->findChildren<QWidget *>()) {
        if (w->accessibleName() == name) {
            return w;
        }
    }
    return nullptr;
}

QRect Screen::geometryOf(const QWidget *widget) const
{
    // The widget has to sit below the ThemeScope, because mapTo() accepts only an ancestor as its
    // target.
    return QRect(widget->mapTo(scope_.get(), QPoint(0, 0)), widget->size());
}

void Screen::press(QPoint position, PointerKind kind)
{
    QWindow *window = scope_->windowHandle();
    kind_ = kind;
    position_ = position;
    down_ = true;
    if (kind == PointerKind::touch) {
        // The temporary sequence sends its touch when it is destroyed at the end of the statement,
        // so settle() already finds it delivered.
        QTest::touchEvent(window, touchScreen()).press(0, position, window);
    } else {
        QTest::mousePress(window, Qt::LeftButton, {}, position);
    }
    settle();
}

void Screen::moveTo(QPoint position)
{
    QWindow *window = scope_->windowHandle();
    position_ = position;
    if (kind_ == PointerKind::touch) {
        QTest::touchEvent(window, touchScreen()).move(0, position, window);
    } else {
        QTest::mouseMove(window, position);
    }
    settle();
}

void Screen::release()
{
    QWindow *window = scope_->windowHandle();
    down_ = false;
    if (kind_ == PointerKind::touch) {
        QTest::touchEvent(window, touchScreen()).release(0, position_, window);
    } else {
        QTest::mouseRelease(window, Qt::LeftButton, {}, position_);
    }
    settle();
}

void Screen::cancelTouch()
{
    QWindow *window = scope_->windowHandle();
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
    // none
    QCoreApplication::sendEvent(window, &cancel);
    // Qt's own record of the touch point ends with its release.
    if (down_) {
        down_ = false;
        QTest::touchEvent(window, touchScreen()).release(0, position_, window);
    }
    settle();
}

void Screen::tap(QPoint position, PointerKind kind)
{
    press(position, kind);
    release();
}

void Screen::hold(QPoint position, Millis duration, PointerKind kind)
{
    press(position, kind);
    // Time moves while the pointer is still down, so long-press timers can fire before the
    // release.
    advance(duration);
    release();
}

void Screen::drag(QPoint from, QPoint to, int steps, PointerKind kind)
{
    press(from, kind);
    // With 0 steps the loop would not run and the pointer would lift without having reached the
    // end point.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Each point is worked out from the start, so rounding does not add up: 8 steps from x = 0
        // to 100 pass 13, 25 and 38 and end exactly on 100. At Millis(16) a step, that drag takes
        // Millis(128) of virtual time.
        moveTo(from + (to - from) * i / steps);
        scheduler_.advance(Millis(16));
    }
    release();
}

void Screen::advance(Millis duration)
{
    scheduler_.advance(duration);
    settle();
}

void Screen::letPressMarksFade() { advance(InkRipple::fadeDuration + FrameClock::frameInterval * 2); }

bool colorNear(QColor actual, QColor expected, int tolerance)
{
    // Alpha counts like the colour channels, and the limit is inclusive: at a tolerance of 6, 100
    // matches 106 but not 107.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

::testing::AssertionResult pixelNear(const QImage &image, QPoint point, QColor expected, int tolerance)
{
    if (!image.rect().contains(point)) {
        return ::testing::AssertionFailure() << "(" << point.x() << "," << point.y() << ") lies outside the picture";
    }
    const QColor actual = image.pixelColor(point);
    if (colorNear(actual, expected, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << point.x() << "," << point.y() << ") is "
                                         << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

QColor blend(QColor over, QColor base, double share)
{
    // Black over white at a share of 0.45 gives 255 * 0.55 = 140.25, so 140 in each channel. The
    // alpha of both colours is ignored and the result is opaque.
    const auto mix = [share](int a, int b) { return int(std::lround(a * share + b * (1.0 - share))); };
    return QColor(mix(over.red(), base.red()), mix(over.green(), base.green()), mix(over.blue(), base.blue()));
}

} // namespace orvento::test
