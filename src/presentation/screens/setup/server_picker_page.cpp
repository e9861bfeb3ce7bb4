/*
 * Shows a centred message with a quit button below it and hands out a page factory that builds
 * this page. The button is a child widget that resizeEvent positions, while the message is painted
 * directly. Both take their position from messageRect, so text and button move together as one
 * block. The window is shared with the factory and is needed only when the button is tapped;
 * without one the tap does nothing.
 */
#include "presentation/screens/setup/server_picker_page.h"

#include "core/async/task.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

namespace orvento {
namespace {

constexpr double messageSize = 18.0;
constexpr double gap = 16.0;

TextStyle messageStyle(const QWidget *widget)
{
    const AppTheme &theme = ThemeScope::appTheme(widget);
    return theme.style(messageSize, 500, theme.orvento.colors().ink());
}

} // namespace

InterimServerPickerPage::InterimServerPickerPage(std::shared_ptr<DesktopWindow> window, QWidget *parent)
    : QWidget(parent), window_(std::move(window))
{
    setObjectName(QStringLiteral("interim-server-picker"));
    quit_ = new FormButton(FormButton::Kind::filled, QStringLiteral("Beenden"),
                           [this]() {
                               if (window_) {
                                   spawn(window_->close(), QStringLiteral("Fenster schließen"));
                               }
                           },
                           this);
    quit_->setObjectName(QStringLiteral("quit"));
    quit_->setAccessibleName(QStringLiteral("Beenden"));
}

// Centres message, gap and button as one block. With a text 24 high, a button 40 high and a page
// 600 high, the block is 80, the text starts at 260 and resizeEvent puts the button at 300. The
// wrap width of width() - 48 must stay equal to the one in paintEvent, or the measured and the
// painted lines differ.
QRectF InterimServerPickerPage::messageRect() const
{
    const TextBlock block(QString::fromUtf8(message), messageStyle(this), std::max(0, width() - 48));
    const QSizeF text = block.size();
    const QSize button = quit_->sizeHint();
    const double total = text.height() + gap + button.height();
    const double top = (height() - total) / 2.0;
    return QRectF((width() - text.width()) / 2.0, top, text.width(), text.height());
}

void InterimServerPickerPage::resizeEvent(QResizeEvent *)
{
    const QRectF text = messageRect();
    const QSize button = quit_->sizeHint();
    quit_->setGeometry(QRect(int((width() - button.width()) / 2.0), int(text.bottom() + gap), button.width(),
                             button.height()));
}

void InterimServerPickerPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeScope::orventoTheme(this).colors().canvas());
    const TextBlock block(QString::fromUtf8(message), messageStyle(this), std::max(0, width() - 48));
    block.paint(painter, messageRect(), Qt::AlignHCenter | Qt::AlignTop);
}

PageFactory interimPageFactory(std::shared_ptr<DesktopWindow> window)
{
    PageFactory factory;
    factory.serverPicker = [window](const ServerPickerOptions &) -> QWidget * {
        return new InterimServerPickerPage(window);
    };
    return factory;
}

} // namespace orvento
