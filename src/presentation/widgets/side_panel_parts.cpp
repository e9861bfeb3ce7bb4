/*
 * Paints and places the parts of a side panel: the brand header with its clock, section bands,
 * filter and sort buttons, a course checkbox and plus/minus buttons. They keep what they show and
 * leave decisions to their owner, whose setters store the new state and trigger the repaint.
 * Children are placed by hand from measured text, with painting and placement using the same
 * measurements, so a change to one has to be made in the other. FilterButton and SortChip put a
 * content widget of their own into ChromeButton, and that widget takes its text colour from the
 * palette.
 */
#include "presentation/widgets/side_panel_parts.h"

#include "presentation/view/assets.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvento {

namespace {

constexpr QRgb brandBlue = 0xFF06417E;
constexpr QRgb brandOrange = 0xFFEC6825;
constexpr double headerPaddingH = 9.0;
constexpr double headerPaddingV = 8.0;
constexpr double logoSize = 48.0;
constexpr double logoGap = 12.0;
constexpr double brandGap = 3.0;

// Both measuring and painting take the style from here, so the computed widths match the drawn
// text.
TextStyle brandStyle(const OrventoTheme &theme)
{
    return TextStyle()
        .withFamilies({theme.fontFamily()})
        .withSize(23)
        .withWeight(800)
        .withLetterSpacing(0.4)
        .withHeight(1.1)
        .withColor(Qt::white);
}
TextStyle workstationStyle(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(14).withWeight(700).withColor(Qt::white);
}
TextStyle clockStyle(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(13).withWeight(700).withColor(Qt::white);
}

const QString brandFirst = QStringLiteral("KAVREL ");
const QString brandSecond = QStringLiteral("QUARN");

// "KAVREL " in white and "QUARN" in orange, scaled down as a whole when the
// column is narrower.
class BrandName : public QWidget {
public:
    explicit BrandName(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebar-brand-name"));
        // The text is painted by hand in two pieces, so assistive tools need the whole name given
        // separately.
        setAccessibleName(brandFirst + brandSecond);
    }
    QSize sizeHint() const override
    {
        const TextStyle style = brandStyle(ThemeScope::orventoTheme(this));
        const QSizeF a = measureLine(brandFirst, style);
        const QSizeF b = measureLine(brandSecond, style);
        // Rounded up, so that a fraction of a pixel does not already cause scaling down.
        return QSize(int(std::ceil(a.width() + b.width())), int(std::ceil(std::max(a.height(), b.height()))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TextStyle style = brandStyle(ThemeScope::orventoTheme(this));
        const QSizeF a = measureLine(brandFirst, style);
        const QSizeF b = measureLine(brandSecond, style);
        const double natural = a.width() + b.width();
        // The name shrinks but never grows: a natural width of 200 in 150 px gives 0.75, and in
        // 300 px it stays at 1.
        const double scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        const double h = std::max(a.height(), b.height());
        // The shift comes before the scaling and so counts in widget pixels: height 30 and a line
        // of 28 at 0.75 leave (30 - 21) / 2 = 4.5 above.
        painter.translate(0, (height() - h * scale) / 2.0);
        painter.scale(scale, scale);
        // One pixel more than measured leaves room for rounding.
        paintLine(painter, QRectF(0, 0, a.width() + 1, h), brandFirst, style);
        paintLine(painter, QRectF(a.width(), 0, b.width() + 1, h), brandSecond,
                  style.withColor(QColor::fromRgba(brandOrange)));
    }
};

} // namespace

// SidebarHeader ---------------------------------------------------------------

SidebarHeader::SidebarHeader(QWidget *parent) : QWidget(parent), brand_(new BrandName(this))
{
    setObjectName(QStringLiteral("sidebar-brand-header"));
    // Gives the workstation line its first text; the clock line stays empty until setTime has been
    // called.
    setBoard(0, std::nullopt, std::nullopt);
}

void SidebarHeader::setBoard(std::int64_t workstationId, const std::optional<QString> &workstationName,
                             const std::optional<DateTime> &cashDate)
{
    const QString text = side_panel::workstationLine(workstationId, workstationName);
    // Compared before cashDate_ is overwritten, since the clock line contains the date and has to
    // be rebuilt when it changes between two calls of setTime.
    const bool dateChanged = !(cashDate_ == cashDate);
    cashDate_ = cashDate;
    if (text != workstationText_) {
        workstationText_ = text;
        update();
    }
    if (dateChanged) {
        refreshClock();
    }
}

void SidebarHeader::setTime(const DateTime &now)
{
    now_ = now;
    refreshClock();
}

void SidebarHeader::refreshClock()
{
    const QString text = now_ ? side_panel::clockLine(cashDate_, *now_) : QString();
    // The time may be set more often than the text changes, so an equal text costs no repaint.
    if (text != clockText_) {
        clockText_ = text;
        // Rounded outwards, so that no edge of the old text is left standing.
        update(clockRect().toAlignedRect());
    }
}

QSize SidebarHeader::sizeHint() const
{
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    // Fixed sample texts supply the line heights, so the header's height does not depend on the
    // name or time shown.
    const double column = brand_->sizeHint().height() + brandGap +
                          measureLine(QStringLiteral("WS"), workstationStyle(theme)).height() +
                          measureLine(QStringLiteral("00"), clockStyle(theme)).height();
    // The taller of logo and text column decides: with the 48 px logo and 8 px above and below,
    // the header is at least 64 high.
    return QSize(200, int(std::ceil(2 * headerPaddingV + std::max(logoSize, column))));
}

QRectF SidebarHeader::columnRect() const
{
    // The column starts at 9 + 48 + 12 = 69. A header 200 wide leaves it 200 - 69 - 9 = 122, and a
    // very narrow one leaves 0 instead of a negative width.
    const double left = headerPaddingH + logoSize + logoGap;
    return QRectF(left, headerPaddingV, std::max(0.0, width() - left - headerPaddingH),
                  std::max(0.0, height() - 2 * headerPaddingV));
}

QRectF SidebarHeader::clockRect() const
{
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const QRectF column = columnRect();
    const double brandH = brand_->sizeHint().height();
    const double wsH = measureLine(QStringLiteral("WS"), workstationStyle(theme)).height();
    const double clockH = measureLine(QStringLiteral("00"), clockStyle(theme)).height();
    const double total = brandH + brandGap + wsH + clockH;
    // The three lines are centred as one block, and this is the top of the last one: with a column
    // of 48 and a block of 44 the block starts 2 px down. A block taller than the column starts at
    // its top and runs over below.
    const double top = column.top() + std::max(0.0, (column.height() - total) / 2.0) + brandH + brandGap + wsH;
    return QRectF(column.left(), top, column.width(), clockH);
}

void SidebarHeader::resizeEvent(QResizeEvent *)
{
    const QRectF column = columnRect();
    const double clockTop = clockRect().top();
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const double wsH = measureLine(QStringLiteral("WS"), workstationStyle(theme)).height();
    const double brandH = brand_->sizeHint().height();
    // Counts upwards from the clock line and so undoes the sum in clockRect, which stays the one
    // place that centres the block.
    brand_->setGeometry(QRectF(column.left(), clockTop - wsH - brandGap - brandH, column.width(), brandH).toRect());
}

void SidebarHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor::fromRgba(brandBlue));
    const QImage logo = Assets::image(QStringLiteral("assets/images/kavrel_icon.png"));
    const QRectF logoRect(headerPaddingH, (height() - logoSize) / 2.0, logoSize, logoSize);
    // Without the image the space stays blue and the text keeps its place.
    if (!logo.isNull()) {
        painter.drawImage(logoRect, logo);
    }
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const QRectF clock = clockRect();
    const double wsH = measureLine(QStringLiteral("WS"), workstationStyle(theme)).height();
    // The workstation line ends where the clock line begins. The brand name is a child widget and
    // paints itself.
    paintLine(painter, QRectF(clock.left(), clock.top() - wsH, clock.width(), wsH), workstationText_,
              workstationStyle(theme));
    paintLine(painter, clock, clockText_, clockStyle(theme));
}

// SectionHeader ---------------------------------------------------------------

SectionHeader::SectionHeader(const QString &title, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), title_(title), label_(new SectionLabel(title, this)), onTap_(std::move(onTap))
{
    setFixedHeight(bandHeight);
    setAccessibleName(title);
    GestureDetector::on(this).onTap = [this](QPointF) {
        // Called through a copy, because the callback may rebuild the panel and destroy this
        // header together with onTap_ while it still runs.
        auto fn = onTap_;
        if (fn) {
            fn();
        }
    };
}

void SectionHeader::setExpanded(bool expanded)
{
    // A tap does not change this state by itself: the owner reacts to the callback and calls this
    // method, which only turns the chevron.
    if (expanded != expanded_) {
        expanded_ = expanded;
        update();
    }
}

void SectionHeader::resizeEvent(QResizeEvent *)
{
    // The title fills the band between the paddings, up to the chevron.
    label_->setGeometry(QRect(bandPadding, 0, std::max(0, width() - 2 * bandPadding - chevronSize), height()));
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    painter.fillRect(rect(), colors.surface());
    // Drawn after the surface, which would otherwise cover this line on the band's last pixel row.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), colors.border());
    // Takes exactly the strip that resizeEvent keeps free of the label, so the two calculations
    // belong together.
    paintIcon(painter, QRectF(width() - bandPadding - chevronSize, (height() - chevronSize) / 2.0, chevronSize, chevronSize),
              expanded_ ? Icons::expand_less : Icons::expand_more, chevronSize, colors.muted());
}

// FilterButtonLabel -----------------------------------------------------------

FilterButtonLabel::FilterButtonLabel(QWidget *parent) : QWidget(parent) {}

void FilterButtonLabel::setText(const QString &text)
{
    if (text != text_) {
        text_ = text;
        // The size hint depends on the text, so the surrounding layout has to ask for it again.
        updateGeometry();
        update();
    }
}

side_panel::TextMeasure FilterButtonLabel::measure() const
{
    const TextStyle base = chromeCaptionStyle(ThemeScope::orventoTheme(this), palette().color(QPalette::WindowText), 12);
    // The style is captured by value, so the function stays usable after this method returns, but
    // it does not follow later changes of theme or palette. The size 12 in it is replaced by the
    // size asked for.
    return [base](const QString &text, double size) { return measureLine(text, base.withSize(size)).width(); };
}

// Worked out anew from the current text, width and theme on each call, so there is no stored
// result to refresh after a change.
side_panel::FilterLabelFit FilterButtonLabel::fit() const { return side_panel::fitFilterLabel(text_, width(), measure()); }

QStringList FilterButtonLabel::shownLines() const { return side_panel::shownFilterLabel(fit(), width(), measure()); }

QSize FilterButtonLabel::sizeHint() const
{
    const TextStyle style = chromeCaptionStyle(ThemeScope::orventoTheme(this), Qt::black, 12);
    const QSizeF one = measureLine(text_, style);
    // The width is that of the text on one line, while the height leaves room for two, since the
    // label may be broken. The colour passed above plays no part in measuring.
    return QSize(int(std::ceil(one.width())), int(std::ceil(one.height() * 2)));
}

void FilterButtonLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const side_panel::FilterLabelFit f = fit();
    const QStringList lines = side_panel::shownFilterLabel(f, width(), measure());
    const TextStyle style =
        chromeCaptionStyle(ThemeScope::orventoTheme(this), palette().color(QPalette::WindowText), f.fontSize);
    // A sample with a tall letter and a descender gives every line the same height, whatever
    // letters it contains.
    const double lineH = measureLine(QStringLiteral("Ag"), style).height();
    // Centres all lines together: two lines of 15 in a height of 40 start at 5.
    double y = (height() - lineH * lines.size()) / 2.0;
    for (const QString &line : lines) {
        // The lines were fitted (or cut) already: paint them as they are.
        paintLine(painter, QRectF(0, y, width() + 1, lineH), line, style);
        y += lineH;
    }
}

// FilterButton ----------------------------------------------------------------

// The icon (unless compact) and the label.
class FilterButton::Content : public QWidget {
public:
    Content(FilterButton *button, FilterButtonLabel *label) : QWidget(button), button_(button), label_(label)
    {
        // The label is created without a parent and is adopted here.
        label_->setParent(this);
    }
    QSize sizeHint() const override { return QSize(100, 40); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        if (button_->compact()) {
            return;
        }
        QPainter painter(this);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        paintIcon(painter, QRectF(0, (height() - 16) / 2.0, 16, 16), Icons::filter_alt_outlined, 16,
                  button_->selected() ? QColor(Qt::white) : colors.muted());
    }

public:
    void place()
    {
        // The icon and its gap take 24 px on the left; a compact button gives them to the label.
        const int left = button_->compact() ? 0 : 16 + 8;
        label_->setGeometry(left, 0, std::max(0, width() - left), height());
        update();
    }

private:
    FilterButton *button_;
    FilterButtonLabel *label_;
};

FilterButton::FilterButton(side_panel::FilterButtonId id, QWidget *parent) : ChromeButton(parent), id_(id)
{
    label_ = new FilterButtonLabel;
    content_ = new Content(this, label_);
    setEmphasis(ChromeEmphasis::outline);
    setButtonHeight(side_panel::filterCellHeight);
    setButtonWidth(std::numeric_limits<double>::infinity());
    setRadius(8);
    setFontSize(12);
    setMaxLines(2);
    setChild(content_);
}

void FilterButton::setSpec(const QString &label, bool active, bool compact)
{
    compact_ = compact;
    label_->setText(label);
    setSemanticLabel(label);
    // Compact saves 12 px of padding besides the 24 px of icon and gap, so the label gains 36 px.
    setPadding(QMarginsF(compact ? 6 : 12, 0, compact ? 6 : 12, 0));
    setSelected(active);
    // Switching compact may leave the content's size as it was, and then no resize event would
    // move the label.
    content_->place();
}

QString FilterButton::text() const { return label_->text(); }

// CourseCheckbox --------------------------------------------------------------

void paintCourseCheckmark(QPainter &painter, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    // The points are fractions of the size: in a 20 by 20 box the line runs from (4, 10) through
    // (8.4, 14.4) to (16, 5.6).
    QPainterPath path(QPointF(0.2 * w, 0.5 * h));
    path.lineTo(0.42 * w, 0.72 * h);
    path.lineTo(0.8 * w, 0.28 * h);
    // The stroke stays 2.6 wide at any size, unlike the points.
    QPen pen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

namespace {
class CourseCheckmark : public QWidget {
public:
    explicit CourseCheckmark(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cumulative-course-checkmark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintCourseCheckmark(painter, size());
    }
};
} // namespace

CourseCheckbox::CourseCheckbox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cumulative-course-checkbox"));
    // Mouse events go to the widget underneath, so a click never toggles the box; its state comes
    // from setChecked.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CourseCheckbox::setChecked(bool checked)
{
    // The mark exists exactly while the box is checked. Both are compared, so a call that finds
    // them out of step goes on and corrects it.
    if (checked == checked_ && bool(mark_) == checked) {
        return;
    }
    checked_ = checked;
    if (checked_ && !mark_) {
        mark_ = new CourseCheckmark(this);
        // The box may not be resized again for a long time, so the new mark gets its geometry here
        // and not just in resizeEvent. A child added to a visible parent also stays hidden until
        // it is shown.
        mark_->setGeometry(rect());
        mark_->show();
    } else if (!checked_ && mark_) {
        delete mark_;
    }
    update();
}

void CourseCheckbox::resizeEvent(QResizeEvent *)
{
    if (mark_) {
        mark_->setGeometry(rect());
    }
}

void CourseCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    // Half a pixel in on each side turns 20 by 20 into 19 by 19, so a 1 px stroke centred on that
    // edge stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (checked_) {
        paintDecoration(painter, box, BoxDecoration{QColor::fromRgba(brandBlue), std::nullopt, 1, 4});
    } else {
        paintDecoration(painter, box, BoxDecoration{Qt::transparent, colors.borderStrong(), 1, 4});
    }
}

// SortChip --------------------------------------------------------------------

// The leading view, a 6 px gap and the label, scaled down together.
class SortChip::Content : public QWidget {
public:
    Content(QWidget *leading, QWidget *parent) : QWidget(parent), leading_(leading)
    {
        if (leading_) {
            leading_->setParent(this);
        }
    }
    void setLabel(const QString &label)
    {
        label_ = label;
        // The label's width shifts the centred group and changes its scale, so the leading view
        // has to be placed again.
        place();
        update();
    }
    QString label() const { return label_; }
    QSizeF natural() const
    {
        const QSizeF text = measureLine(label_, style());
        // Without a leading view this size is -1 by -1, which does no harm: the width is then left
        // out and the text's height wins the maximum.
        const QSize lead = leading_ ? leading_->sizeHint() : QSize();
        // A leading view 16 wide with a label of 50 needs 16 + 6 + 50 = 72.
        return QSizeF(text.width() + (leading_ ? lead.width() + 6 : 0), std::max<double>(text.height(), lead.height()));
    }
    double scale() const
    {
        const QSizeF n = natural();
        if (n.width() <= 0 || n.height() <= 0) {
            return 1.0;
        }
        // The tighter direction decides and nothing is enlarged: 72 by 16 in a space of 60 by 40
        // gives 60 / 72, about 0.83.
        return std::min({1.0, width() / n.width(), height() / n.height()});
    }
    QSize sizeHint() const override { return natural().toSize(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Drawn at the scaled size rather than through a scaled painter, and
        // cut to the space left, so that it never runs past the chip.
        const double s = scale();
        const QSizeF n = natural() * s;
        // The label starts after the scaled leading view and gap: at 60 px and a natural width of
        // 72, the group fills the width, the label begins at 22 * 0.83, about 18.3, and has 41.7
        // left.
        const double left = (width() - n.width()) / 2.0 + (leading_ ? (leading_->sizeHint().width() + 6) * s : 0);
        const double room = std::max(0.0, width() - left);
        TextStyle scaled = style().withSize(12 * s);
        // Small sizes are a little wider than in proportion: shrink on until it fits.
        for (int i = 0; i < 4; ++i) {
            const double w = measureLine(label_, scaled).width();
            // An empty label stops here before the division by its width, and 4 is the smallest
            // size tried.
            if (w <= room + 0.01 || w <= 0 || scaled.size() <= 4) {
                break;
            }
            // The extra 1 percent makes it likely that the next measurement fits: at size 10, a
            // text 44 wide with room for 41.7 goes to about 9.4.
            scaled = scaled.withSize(std::max(4.0, scaled.size() * room / w * 0.99));
        }
        paintLine(painter, QRectF(left, 0, room, height()), label_, scaled,
                  Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    TextStyle style() const
    {
        return chromeCaptionStyle(ThemeScope::orventoTheme(this), palette().color(QPalette::WindowText), 12);
    }
    void place()
    {
        if (!leading_) {
            return;
        }
        const double s = scale();
        const QSizeF n = natural() * s;
        const QSize lead = leading_->sizeHint();
        // Centres the group with the same formula as paintEvent, which leaves this space free in
        // front of the label; a change to one has to be made in both.
        leading_->setGeometry(QRectF((width() - n.width()) / 2.0, (height() - lead.height() * s) / 2.0,
                                     lead.width() * s, lead.height() * s)
                                  .toRect());
    }

    QWidget *leading_;
    QString label_;
};

SortChip::SortChip(QWidget *leading, QWidget *parent) : ChromeButton(parent)
{
    content_ = new Content(leading, nullptr);
    setEmphasis(ChromeEmphasis::outline);
    setButtonHeight(40);
    setPadding(QMarginsF(4, 0, 4, 0));
    setRadius(8);
    setFontSize(12);
    setMaxLines(1);
    setChild(content_);
}

void SortChip::setChip(const QString &label, bool active, double width)
{
    content_->setLabel(label);
    setSemanticLabel(label);
    setSelected(active);
    setButtonWidth(width);
}

QString SortChip::text() const { return content_->label(); }

double SortChip::contentScale() const { return content_->scale(); }

// PlusMinus -------------------------------------------------------------------

PlusMinus::PlusMinus(const QString &label, std::function<void()> onTap, std::function<void()> onLongPress,
                     ChromeEmphasis emphasis, std::optional<QColor> foreground, double rowHeight, QWidget *parent)
    : ChromeButton(parent)
{
    setLabel(label);
    setFontSize(18);
    setMaxLines(1);
    setTextAlign(Qt::AlignCenter);
    setButtonWidth(buttonWidth);
    // The button is 4 px lower than its row, so a row of 40 gives 36, and a row below 4 gives 0
    // instead of a negative height.
    setButtonHeight(std::max(0.0, rowHeight - 4));
    setPadding(QMarginsF());
    setRadius(8);
    setEmphasis(emphasis);
    setForeground(foreground);
    setOnTap(std::move(onTap));
    setOnLongPress(std::move(onLongPress));
}

} // namespace orvento
