/*
 * Builds a modal column of print choices and returns the tapped one to the awaiting caller.
 * printOptionsDialog passes a builder to the modal layer of the context's window, then awaits the
 * value that the close callback delivers. The builder makes the panel, whose buttons each hold a
 * copy of that callback, and puts it into a frame that scrolls it. The size hint and the layout
 * walk the same button list with the same heights and gaps, so a change to one must be made in the
 * other.
 */
#include "presentation/widgets/print_options_dialog.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvento {

namespace {

constexpr double labelSize = 15.0;
constexpr double noteSize = 11.0;
constexpr int noteGap = 2;
constexpr int captionPadding = 10;
constexpr double radius = 8.0;
constexpr int sidePadding = 12;

// The button's text style, 15 px, in the button's caption colour.
TextStyle labelStyle(const QWidget *caption)
{
    // qobject_cast gives null for a missing parent as well as for a parent of another class, so
    // such a caption falls back to the theme's ink colour at weight 600.
    if (auto *button = qobject_cast<const ChromeButton *>(caption->parentWidget())) {
        return button->captionStyle();
    }
    const AppTheme &theme = ThemeScope::appTheme(caption);
    return theme.style(labelSize, 600, theme.orvento.colors().ink());
}

TextStyle noteStyle(const QWidget *caption) { return labelStyle(caption).withSize(noteSize).withWeight(400); }

// The fallback is the text width of a full-width button, 430 - 2 * 12 = 406 px, since wrapping at
// width 0 would give a useless height.
int captionWidth(const QWidget *caption)
{
    return caption->width() > 0 ? caption->width()
                                : detail::PrintOptionsPanel::columnWidth - 2 * sidePadding;
}

// The button comes back without a parent; the panel's constructor adopts it.
ChromeButton *makeButton(const QString &label, ChromeEmphasis emphasis, double height, std::function<void()> onTap)
{
    auto *button = new ChromeButton(label, std::move(onTap));
    button->setEmphasis(emphasis);
    button->setFontSize(labelSize);
    button->setMaxLines(2);
    button->setTextAlign(Qt::AlignHCenter);
    button->setRadius(radius);
    button->setPadding(QMarginsF(sidePadding, 0, sidePadding, 0));
    button->setButtonWidth(std::numeric_limits<double>::infinity());
    button->setButtonHeight(height);
    return button;
}

} // namespace

namespace detail {

// --- PrintOptionCaption

PrintOptionCaption::PrintOptionCaption(QString text, QString note, QWidget *parent)
    : QWidget(parent), text_(std::move(text)), note_(std::move(note))
{
    // Taps fall through to the button underneath, which would otherwise not react where the
    // caption covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PrintOptionCaption::sizeHint() const
{
    // The height depends on the wrap width. The text stops at two lines while the note has no
    // limit, and rounding up keeps the last line whole: 36.4 + 2 + 13.2 = 51.6 gives 52.
    const int w = captionWidth(this);
    const QSizeF text = TextBlock(text_, labelStyle(this), w, 2).size();
    const QSizeF note = TextBlock(note_, noteStyle(this), w).size();
    return QSize(w, int(std::ceil(text.height() + noteGap + note.height())));
}

void PrintOptionCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const TextBlock text(text_, labelStyle(this), width(), 2);
    const TextBlock note(note_, noteStyle(this), width());
    // Centres text and note as one block. At height 60 with a text of 36 and a note of 14, top is
    // (60 - 52) / 2 = 4 and the note starts at 4 + 36 + 2 = 42.
    const double top = (height() - (text.size().height() + noteGap + note.size().height())) / 2;
    text.paint(painter, QRectF(0, top, width(), text.size().height()), Qt::AlignHCenter | Qt::AlignTop);
    note.paint(painter, QRectF(0, top + text.size().height() + noteGap, width(), note.size().height()),
               Qt::AlignHCenter | Qt::AlignTop);
}

// --- PrintOptionsPanel

PrintOptionsPanel::PrintOptionsPanel(const Presentation &presentation,
                                     std::function<void(std::optional<PrintChoice>)> close, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Druckoptionen"));
    for (const PrintOption &option : printOptions(presentation)) {
        // The callback outlives the loop, so it captures the choice by value and not the option.
        const PrintChoice choice = option.choice;
        ChromeButton *button =
            makeButton(option.text, ChromeEmphasis::outline, optionHeight, [close, choice] { close(choice); });
        if (option.note) {
            button->setChild(new PrintOptionCaption(option.text, *option.note));
        }
        buttons_.push_back(button);
    }
    // These two must stay last, in this order: sizeHint and resizeEvent take all but the last two
    // buttons as choices. The first closes with a real choice, the second with none, so the caller
    // can tell them apart.
    buttons_.push_back(makeButton(QStringLiteral("Kein Ausdruck"), ChromeEmphasis::accent, finalHeight,
                                  [close] { close(PrintChoices::noPrint()); }));
    buttons_.push_back(
        makeButton(QStringLiteral("Abbrechen"), ChromeEmphasis::outline, finalHeight, [close] { close(std::nullopt); }));
    for (ChromeButton *button : buttons_) {
        button->setParent(this);
        // A label of two lines is read out by its first line only; a button without a label gets
        // an empty name.
        button->setAccessibleName(button->label().value_or(QString()).section(QLatin1Char('\n'), 0, 0));
    }
}

int PrintOptionsPanel::headingHeight() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    // Size and weight must match those in paintEvent, or the heading no longer fits its rectangle.
    // The colour has no effect on the measurement.
    return int(std::ceil(measureLine(QStringLiteral("Druckoptionen"), theme.style(18, 700, Qt::black)).height()));
}

int PrintOptionsPanel::buttonHeight(const ChromeButton *button) const
{
    if (QWidget *caption = button->child()) {
        // A choice with a note grows with its content, from the usual height.
        return std::max(optionHeight, caption->sizeHint().height() + 2 * captionPadding);
    }
    return button->sizeHint().height();
}

QRectF PrintOptionsPanel::headingRect() const { return QRectF(padding, padding, columnWidth, headingHeight()); }

QSize PrintOptionsPanel::sizeHint() const
{
    int h = padding + headingHeight() + headingGap;
    // With a 22 px heading and three plain choices the height is 18 + 22 + 14 = 54, then 3 * 76 =
    // 228, then 62 + 16, then 62, and 18 below: 440 in all.
    const int choices = int(buttons_.size()) - 2;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        h += buttonHeight(buttons_[std::size_t(i)]);
        if (i < choices) {
            h += optionGap;
        } else if (i == choices) {
            h += noPrintGap;
        }
    }
    return QSize(columnWidth + 2 * padding, h + padding);
}

void PrintOptionsPanel::resizeEvent(QResizeEvent *)
{
    // A narrow panel shrinks the buttons, never below 0: a width of 400 leaves 364, a wide one
    // stops at 430.
    const int w = std::min(columnWidth, std::max(0, width() - 2 * padding));
    int y = padding + headingHeight() + headingGap;
    const int choices = int(buttons_.size()) - 2;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        ChromeButton *button = buttons_[std::size_t(i)];
        const int h = buttonHeight(button);
        // The button's own height is kept in step with its geometry, for a choice that grew beyond
        // the height it was made with.
        button->setButtonHeight(h);
        button->setGeometry(padding, y, w, h);
        y += h + (i < choices ? optionGap : i == choices ? noPrintGap : 0);
    }
}

void PrintOptionsPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppTheme &theme = ThemeScope::appTheme(this);
    paintLine(painter, headingRect(), QStringLiteral("Druckoptionen"),
              theme.style(18, 700, theme.orvento.colors().heading()), Qt::AlignLeft | Qt::AlignVCenter);
}

// --- PrintOptionsFrame

PrintOptionsFrame::PrintOptionsFrame(PrintOptionsPanel *panel, QWidget *parent)
    : QWidget(parent), panel_(panel), scroll_(new ScrollView(Qt::Vertical, this))
{
    setAccessibleName(QStringLiteral("Druckoptionen"));
    scroll_->setContent(panel_);
}

// One pixel on each side is left for the border; resizeEvent insets the scroll view by the same
// amount so it does not cover the line.
QSize PrintOptionsFrame::sizeHint() const { return panel_->sizeHint() + QSize(2, 2); }

void PrintOptionsFrame::resizeEvent(QResizeEvent *) { scroll_->setGeometry(rect().adjusted(1, 1, -1, -1)); }

void PrintOptionsFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoColors &colors = ThemeScope::appTheme(this).orvento.colors();
    // The half-pixel inset puts the edges on pixel centres, where an antialiased 1 px line stays
    // sharp.
    paintDecoration(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                    BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, radius});
}

} // namespace detail

namespace {

// The builder is made outside the coroutine: a capturing lambda inside a
// co_await expression is destroyed twice by this compiler.
ModalBuilder<PrintChoice> printOptionsBuilder(std::shared_ptr<const Presentation> presentation)
{
    // The shared pointer keeps the presentation alive for as long as any copy of the builder
    // exists.
    return [presentation](ModalClose<PrintChoice> close) -> QWidget * {
        auto *panel = new detail::PrintOptionsPanel(*presentation,
                                                    [close](std::optional<PrintChoice> choice) { close(choice); });
        return new detail::PrintOptionsFrame(panel);
    };
}

} // namespace

Task<std::optional<PrintChoice>> printOptionsDialog(QWidget *context, Presentation presentation)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return std::nullopt;
    }
    ModalBuilder<PrintChoice> build = printOptionsBuilder(std::make_shared<const Presentation>(std::move(presentation)));
    co_return co_await frame->modals().showDialog<PrintChoice>(context, std::move(build));
}

} // namespace orvento
