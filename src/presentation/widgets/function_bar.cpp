/*
 * Builds the bar of functions, sort control, status and exit button, and the sheet that takes the
 * entries which do not fit. Configuration goes through setConfig, which matches the entries to the
 * buttons already there, refreshes the status and lays the bar out again. State changes come back
 * through the listeners set up in the constructor, which re-read their sources and do not pass
 * values along. relayout hands the measured widths to fitFunctionBar and places the widgets by its
 * answer; the indexes in that answer are positions shared by the buttons, their widths and the
 * configured items, so the three lists must stay parallel. The "Mehr" button passes the remaining
 * entries to a modal sheet, which closes before the chosen entry runs. Widths depend on the theme,
 * so a theme change measures them again before the next layout.
 */
#include "presentation/widgets/function_bar.h"

#include "domain/projections.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/assets.h"
#include "presentation/view/moon_icon.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/tooltips.h"
#include "presentation/widgets/window_frame.h"

#include <QHelpEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace orvento {

namespace {

namespace fb = functionbar;

constexpr double graphicSize = 22.0;
constexpr double graphicGap = 3.0;
constexpr double toggleIconSize = 28.0;
constexpr double sortBoxHeight = 36.0;
const QString sunAsset = QStringLiteral("assets/images/wpf_sun.png");

// Rounds to the nearest integer, so 27.6 gives 28. NaN and the infinities become 0, because lround
// has no defined result for them.
int whole(double value) { return std::isfinite(value) ? int(std::lround(value)) : 0; }

// A tinted image asset at a fixed size, in a fixed colour or the theme's heading.
class AssetIconView : public QWidget {
public:
    AssetIconView(QString asset, double size, QWidget *parent = nullptr)
        : QWidget(parent), asset_(std::move(asset)), size_(size)
    {
        // Inside the constructor size is the parameter, while sizeHint below calls QWidget::size()
        // and so returns the rounded square fixed here.
        setFixedSize(whole(size), whole(size));
    }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = ThemeScope::orventoTheme(this).colors().heading();
        // The tinted picture is kept between paints and made again when the theme's heading colour
        // differs from the one it was tinted with. While it is null, each paint tries the asset
        // again.
        if (picture_.isNull() || color != color_) {
            picture_ = Assets::tinted(asset_, color);
            color_ = color;
        }
        if (picture_.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, size_, size_), picture_);
    }

private:
    QString asset_;
    double size_;
    QImage picture_;
    QColor color_;
};

// The content of an entry's chrome button: a centred column of its graphic,
// a 3 px gap and its label (at most two lines, cut with "…").
class ItemContent : public QWidget {
public:
    explicit ItemContent(const FunctionBarItem &item, QWidget *parent = nullptr)
        : QWidget(parent), label_(item.label), icon_(item.icon), asset_(item.iconAsset),
          destructive_(item.destructive)
    {
        // A painter takes precedence over an asset or icon. It becomes a child widget that draws
        // itself, so paintEvent leaves the graphic out and resizeEvent has to move the child. A
        // destructive entry fixes its colour to white; otherwise the view follows the theme.
        if (item.iconPainter) {
            painterSize_ = item.iconPainter->size;
            painted_ = new PaintedIconView(*item.iconPainter,
                                           destructive_ ? std::optional<QColor>(Qt::white) : std::nullopt, this);
        }
    }

    QSize sizeHint() const override
    {
        // The natural size measures the label without a width limit. With a 22 px graphic and a
        // label of 50 by 15 px this gives 50 wide and 22 + 3 + 15 = 40 high. Fractions round up so
        // that the content is not cut by a pixel.
        const QSizeF graphic = graphicBox();
        const QSizeF label = label_.isEmpty() ? QSizeF() : labelBlock(TextBlock::unbounded).size();
        return QSize(int(std::ceil(std::max(graphic.width(), label.width()))),
                     int(std::ceil(columnHeight(graphic, label.height()))));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // An asset or icon gets its place during painting; a child widget needs an explicit move
        // whenever the column shifts.
        if (painted_) {
            const QRectF box = graphicRect();
            painted_->move(int(std::lround(box.left())), int(std::lround(box.top())));
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        const QColor iconColor = destructive_ ? QColor(Qt::white) : colors.heading();
        const QRectF graphic = graphicRect();
        // The choice follows the order painter, asset, icon. An asset whose picture is null leaves
        // its space empty even if the entry also has an icon, since the branch is picked by what
        // the entry names and not by what loads.
        if (!painted_ && asset_) {
            if (assetPicture_.isNull() || assetColor_ != iconColor) {
                assetPicture_ = Assets::tinted(*asset_, iconColor);
                assetColor_ = iconColor;
            }
            if (!assetPicture_.isNull()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(graphic, assetPicture_);
            }
        } else if (!painted_ && icon_) {
            paintIcon(painter, graphic, *icon_, graphicSize, iconColor);
        }
        if (!label_.isEmpty()) {
            const TextBlock label = labelBlock(width());
            // The label starts right below the graphic and gets the height left over, never less
            // than 0. Without a graphic the box has no height and no gap is added, so the label
            // starts at the column's top.
            const double top = graphic.bottom() + (hasGraphic() ? graphicGap : 0.0);
            label.paint(painter, QRectF(0, top, width(), std::max(0.0, height() - top)),
                        Qt::AlignHCenter | Qt::AlignTop);
        }
    }

private:
    bool hasGraphic() const { return painted_ || asset_ || icon_; }

    QSizeF graphicBox() const
    {
        // A painter brings its own size, whereas assets and icons share graphicSize. Every
        // measurement goes through this box, so sizeHint and painting agree on the column.
        if (painted_) {
            return painterSize_;
        }
        return hasGraphic() ? QSizeF(graphicSize, graphicSize) : QSizeF(0, 0);
    }

    // Measuring and painting share this one block, so the height used for centring is the height
    // that is drawn. The width decides where the label wraps: unbounded for the size hint, the
    // widget's width for the layout.
    TextBlock labelBlock(double width) const
    {
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        return TextBlock(label_, functionBarLabelStyle(destructive_ ? QColor(Qt::white) : colors.ink()), width, 2,
                         false);
    }

    double columnHeight(QSizeF graphic, double labelHeight) const
    {
        // The gap counts only between two things; a lone label or a lone graphic is centred
        // without it.
        const double gap = hasGraphic() && !label_.isEmpty() ? graphicGap : 0.0;
        return graphic.height() + gap + labelHeight;
    }

    // The graphic's box: the column centred in the widget, the graphic at its top.
    QRectF graphicRect() const
    {
        const QSizeF graphic = graphicBox();
        const double labelHeight = label_.isEmpty() ? 0.0 : labelBlock(width()).size().height();
        // In a widget 60 px high, a column of 22 + 3 + 15 = 40 starts at 10. A column taller than
        // the widget starts at 0, so the graphic stays visible and the label loses its lower part.
        const double top = std::max(0.0, (height() - columnHeight(graphic, labelHeight)) / 2.0);
        return QRectF((width() - graphic.width()) / 2.0, top, graphic.width(), graphic.height());
    }

    QString label_;
    std::optional<IconData> icon_;
    std::optional<QString> asset_;
    bool destructive_;
    PaintedIconView *painted_ = nullptr;
    QSizeF painterSize_;
    QImage assetPicture_;
    QColor assetColor_;
};

// The sort control: the caption over a bordered box with the drop-down.
class SortPanel : public QWidget {
    // The drop-down's place inside the bordered box.
    static constexpr QMargins boxPadding{10, 1, 6, 1};

public:
    // The first parameter is an output: it gives the caller a pointer to the drop-down, which
    // stays a child of this panel and is destroyed with it.
    SortPanel(DropDown *&dropDown, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("bon-sort-panel"));
        caption_ = new SectionLabel(QStringLiteral("BONSORTIERUNG"), this);
        dropDown_ = new DropDown(this);
        // These are the same margins that resizeEvent takes off the box. Both uses have to share
        // the constant, since the drop-down is told how far the drawn frame reaches beyond its own
        // rectangle.
        dropDown_->setFrameMargins(boxPadding);
        dropDown = dropDown_;
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QRectF box = boxRect();
        // The caption gets what the box leaves above it. At a height of 56 the box covers 20 to 56
        // and the caption 0 to 20; at 36 or less the caption's height is 0.
        caption_->setGeometry(QRectF(0, 0, width(), std::max(0.0, box.top())).toRect());
        dropDown_->setGeometry(box.toRect().marginsRemoved(boxPadding));
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        // Half a pixel comes off each side so that a 1 px stroke centred on the edge fills whole
        // pixels and is not blurred over two.
        paintDecoration(painter, boxRect().adjusted(0.5, 0.5, -0.5, -0.5),
                        BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, 8.0});
    }

private:
    QRectF boxRect() const
    {
        // The box sits at the bottom edge and shrinks with a panel lower than sortBoxHeight, so
        // its top cannot become negative.
        const double h = std::min<double>(sortBoxHeight, height());
        return QRectF(0, height() - h, width(), h);
    }

    SectionLabel *caption_;
    DropDown *dropDown_;
};

// Turns the sheet's bool result into a Task<void> that can be spawned; the result itself is
// dropped. The builder is taken by value so that the coroutine frame owns it, while the layer and
// the owner are only referred to.
Task<void> waitForSheet(ModalLayer &layer, QWidget *owner, ModalBuilder<bool> build)
{
    auto pending = layer.showSheet<bool>(owner, std::move(build));
    co_await std::move(pending);
}

} // namespace

// PaintedIconView --------------------------------------------------------------

PaintedIconView::PaintedIconView(PaintedIcon icon, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), icon_(std::move(icon)), color_(color)
{
    setObjectName(icon_.key);
    // The size is fixed once from the icon. A size that is negative or not finite ends as 0, and
    // paintEvent then returns before it creates an image.
    setFixedSize(std::max(0, whole(icon_.size.width())), std::max(0, whole(icon_.size.height())));
}

void PaintedIconView::setColor(std::optional<QColor> color)
{
    // The cached picture is left alone here: the next paint compares its colour with
    // currentColor() and renders again if they differ. An empty value goes back to the theme's
    // heading colour.
    color_ = color;
    update();
}

QColor PaintedIconView::currentColor() const
{
    return color_ ? *color_ : ThemeScope::orventoTheme(this).colors().heading();
}

QSize PaintedIconView::sizeHint() const { return size(); }

void PaintedIconView::paintEvent(QPaintEvent *)
{
    if (!icon_.paint || width() <= 0 || height() <= 0) {
        return;
    }
    const QColor color = currentColor();
    const qreal ratio = devicePixelRatioF();
    // The cache holds device pixels, so a 28 by 28 view at a ratio of 1.5 renders 42 by 42 and
    // stays sharp.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The painter callback runs again only when the colour, the pixel size or the ratio has
    // changed. Plain repaints copy the stored image, so a callback that depends on anything else
    // would show an old result.
    if (picture_.isNull() || pictureColor_ != color || picture_.size() != pixels ||
        picture_.devicePixelRatio() != ratio) {
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set on the image, the callback draws in logical units and needs no
        // scaling of its own. The painter on the image ends with this block, before the image is
        // drawn on the widget.
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter inner(&picture_);
        icon_.paint(inner, QSizeF(size()), color);
        pictureColor_ = color;
        ++renders_;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_);
}

// ItemButton -------------------------------------------------------------------

ItemButton::ItemButton(FunctionBarItem item, std::optional<double> width, bool inOverflowSheet,
                       std::function<void()> beforeTap, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), width_(width), inOverflowSheet_(inOverflowSheet),
      beforeTap_(std::move(beforeTap))
{
    build();
}

ItemButton::~ItemButton() = default;

void ItemButton::setItem(FunctionBarItem item)
{
    // The comparison has to come before the move. The new item is stored even when it looks the
    // same, because onTap reads the callback from item_ at tap time; only the inner button is
    // spared a rebuild.
    const bool same = item.looksLike(item_);
    item_ = std::move(item);
    if (!same) {
        build();
    }
}

void ItemButton::setBarWidth(std::optional<double> width)
{
    if (width == width_) {
        return;
    }
    width_ = width;
    // The width feeds sizeHint, so a surrounding layout has to ask again. The inner button follows
    // when the resize arrives.
    updateGeometry();
}

double ItemButton::preferredWidth(const QWidget *context, const FunctionBarItem &item)
{
    return functionBarItemWidth(item, ThemeScope::appTheme(context));
}

double ItemButton::textWidth(const QString &text, const TextStyle &style) { return functionBarTextWidth(text, style); }

TextStyle ItemButton::chipStyle(const QWidget *context) { return functionBarChipStyle(ThemeScope::appTheme(context)); }

double ItemButton::chipWidth(const QWidget *context) { return functionBarExitWidth(ThemeScope::appTheme(context)); }

std::function<void()> ItemButton::action()
{
    // An empty function is how a disabled entry reaches the inner button: it gets no action. The
    // other lambda may hold this, since the button that keeps it is a child of this widget.
    if (!item_.enabled) {
        return {};
    }
    return [this] { onTap(); };
}

void ItemButton::onTap()
{
    // Both are copied first: beforeTap may close the sheet that holds us.
    auto before = beforeTap_;
    auto own = item_.onTap;
    // The sheet passes its close function here, so it is told to close before the entry's own
    // action starts. No member is read after this call.
    if (before) {
        before();
    }
    if (own) {
        own();
    }
}

void ItemButton::build()
{
    // A rebuild can start inside the tap handler of the very button it replaces, so deletion waits
    // for the event loop. Until then the old button is still a child and has to be hidden.
    if (button_) {
        button_->hide();
        button_->deleteLater();
        button_ = nullptr;
    }
    setAccessibleName(oneLine(item_.label));
    // An entry with a status colour becomes a chip, which takes its label, colour and action at
    // construction; that is why a changed look means a new button. Other entries get a chrome
    // button with ItemContent inside.
    if (item_.statusColor) {
        button_ = new StatusChip(item_.label, *item_.statusColor, action(), item_.tooltipText(),
                                 inOverflowSheet_ ? fb::sheetEntryHeight : fb::barChipHeight, this);
    } else {
        auto *button = new ChromeButton(this);
        // Destructive wins over the place: such an entry keeps the danger style in the sheet as
        // well as on the bar.
        button->setEmphasis(item_.destructive  ? ChromeEmphasis::danger
                            : inOverflowSheet_ ? ChromeEmphasis::outline
                                               : ChromeEmphasis::flat);
        button->setPadding(QMarginsF(8, 0, 8, 0));
        button->setTooltip(item_.tooltipText());
        button->setOnTap(action());
        button->setChild(new ItemContent(item_));
        button_ = button;
    }
    // A child added to a parent that is already visible stays hidden until it is shown. It must
    // also be placed here, because an unchanged outer size brings no resize event.
    button_->show();
    placeButton();
    updateGeometry();
}

void ItemButton::placeButton()
{
    if (!button_) {
        return;
    }
    if (item_.statusColor) {
        // The chip keeps its own height and is centred: 40 px in an entry of 60 starts at 10. A
        // lower entry caps the chip at its own height.
        const double h = std::min<double>(inOverflowSheet_ ? fb::sheetEntryHeight : fb::barChipHeight, height());
        button_->setGeometry(QRectF(0, (height() - h) / 2.0, width(), h).toRect());
        return;
    }
    if (inOverflowSheet_) {
        // The sheet sizes the entry; its content takes the whole inside.
        button_->setButtonHeight(height());
        button_->setButtonWidth(std::numeric_limits<double>::infinity());
        button_->setGeometry(rect());
        return;
    }
    // The cap keeps the button inside its entry when the bar's row is lower than controlHeight, as
    // the bar may pass a different row height in its compact form.
    const double h = std::min<double>(fb::controlHeight, height());
    button_->setButtonHeight(h);
    button_->setButtonWidth(width());
    button_->setGeometry(QRectF(0, (height() - h) / 2.0, width(), h).toRect());
}

void ItemButton::resizeEvent(QResizeEvent *) { placeButton(); }

QSize ItemButton::sizeHint() const
{
    // A finite bar width wins, otherwise the width is measured from the item. The cap of 1,000,000
    // keeps an infinite measure within the range of int, while NaN passes through min and becomes
    // 0 in whole().
    const double width = width_ && std::isfinite(*width_) ? *width_ : preferredWidth(this, item_);
    const double height = inOverflowSheet_ ? fb::sheetEntryHeight : fb::controlHeight;
    return QSize(std::max(0, whole(std::min(width, 1.0e6))), whole(height));
}

// OverflowSheet ----------------------------------------------------------------

OverflowSheet::OverflowSheet(std::vector<FunctionBarItem> entries, std::function<void()> close, QWidget *parent)
    : QWidget(parent), caption_(new SectionLabel(QStringLiteral("Weitere Funktionen"), this))
{
    setObjectName(QStringLiteral("function-bar-overflow"));
    // The others first, then the destructive ones, each in list order.
    std::stable_partition(entries.begin(), entries.end(), [](const FunctionBarItem &e) { return !e.destructive; });
    // Every button gets its own copy of close to run before the entry's action. No width is
    // passed, so arrange works with the preferred one.
    for (FunctionBarItem &entry : entries) {
        buttons_.push_back(new ItemButton(std::move(entry), std::nullopt, true, close, this));
    }
}

double OverflowSheet::sheetWidth() const
{
    // The size hint can be asked for before the sheet has a width of its own, so the width comes
    // from the enclosing modal layer, capped at maxWidth. Without such a layer the sheet's own
    // width counts, and before the first layout maxWidth.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const ModalLayer *>(w)) {
            return std::min(w->width(), maxWidth);
        }
    }
    return width() > 0 ? width() : maxWidth;
}

// Computes the layout from top to bottom and returns the total height. With place false it only
// measures; with place true it also sets the geometries. Both the size hint and the resize go
// through it, so the height asked for matches the rows that are placed.
int OverflowSheet::arrange(double width, bool place)
{
    const double content = std::max(0.0, width - 2 * padding);
    double y = padding;
    const double captionHeight = caption_->sizeHint().height();
    if (place) {
        caption_->setGeometry(QRectF(padding, y, content, captionHeight).toRect());
    }
    y += captionHeight + 12;

    // Places the buttons from one index up to another in rows and moves y to the bottom of the
    // last row; an empty range leaves y where it was. With a content width of 300, a spacing of 10
    // and widths of 140, 120 and 100, the first two start at 0 and 150, and the third wraps
    // because 280 + 100 exceeds 300.
    const auto flow = [&](std::size_t from, std::size_t to) {
        double x = 0.0;
        double rowTop = y;
        for (std::size_t i = from; i < to; ++i) {
            ItemButton *button = buttons_[i];
            double w = ItemButton::preferredWidth(this, button->item());
            // clamp would hand NaN through, so that case is caught first and takes the full row.
            // An entry wider than the content is cut to it and gets a row to itself.
            w = std::isnan(w) ? content : std::clamp(w, 0.0, content);
            if (x > 0.0 && x + w > content) {
                x = 0.0;
                rowTop += fb::sheetEntryHeight + spacing;
            }
            if (place) {
                button->setGeometry(QRectF(padding + x, rowTop, w, fb::sheetEntryHeight).toRect());
            }
            x += w + spacing;
        }
        if (to > from) {
            y = rowTop + fb::sheetEntryHeight;
        }
    };
    // The constructor has put the destructive entries last, so the first one found splits the list
    // in two. Without that order, later harmless entries would land below the divider.
    const auto firstDestructive = std::find_if(buttons_.begin(), buttons_.end(),
                                               [](const ItemButton *b) { return b->item().destructive; });
    const std::size_t split = std::size_t(firstDestructive - buttons_.begin());
    flow(0, split);
    QRect divider;
    // The divider exists only when there are destructive entries. It takes 12 px above, 1 px for
    // itself and 12 px below, 25 in all between the two groups.
    if (split < buttons_.size()) {
        y += 12;
        divider = QRectF(padding, y, content, 1).toRect();
        y += 1 + 12;
        flow(split, buttons_.size());
    }
    // Only a placing run stores the divider, so measuring changes no member. A sheet without
    // destructive entries stores an empty rectangle, which paintEvent takes as nothing to draw.
    if (place) {
        divider_ = divider;
    }
    return int(std::ceil(y + padding));
}

// The const_cast holds because arrange changes nothing while place is false. The width of 0 leaves
// the choice of width to the layer.
QSize OverflowSheet::sizeHint() const
{
    // The layer gives a sheet the window's width up to 640; the height follows.
    return QSize(0, const_cast<OverflowSheet *>(this)->arrange(sheetWidth(), false));
}

void OverflowSheet::resizeEvent(QResizeEvent *) { arrange(width(), true); }

void OverflowSheet::paintEvent(QPaintEvent *)
{
    if (divider_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(divider_, ThemeScope::orventoTheme(this).colors().border());
}

// FunctionBarStatusView --------------------------------------------------------

FunctionBarStatusView::FunctionBarStatusView(QWidget *parent) : QWidget(parent), dot_(new StatusDot(Qt::red, 9, this))
{
    setObjectName(QStringLiteral("function-bar-status"));
}

void FunctionBarStatusView::setStatus(FunctionBarStatus status)
{
    // Only changes that can move the dot matter here. For the clock its presence is compared and
    // not its text, so a new time repaints the view without measuring the rows again. The
    // comparison has to run before the new status is moved in.
    const bool sameRows = status.workstation == status_.workstation && status.clock.has_value() == status_.clock.has_value() &&
                          status.build == status_.build;
    status_ = std::move(status);
    dot_->setColor(status_.dotColor);
    if (!sameRows) {
        placeDot();
    }
    update();
}

// Builds the rows from top to bottom, leaving out those without a value. Painting, the dot's place
// and lineRect all go through this list, so an index means the same row in each of them.
std::vector<FunctionBarStatusView::Row> FunctionBarStatusView::rows() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = theme.orvento.colors();
    const TextStyle strong = theme.style(12, 600, colors.ink()).withHeight(1.25);
    const TextStyle plain = theme.style(12, 400, colors.ink()).withHeight(1.25);
    std::vector<Row> rows;
    if (status_.workstation) {
        rows.push_back({*status_.workstation, strong});
    }
    // This row is present in every status and is the one marked with the dot.
    rows.push_back({status_.connection, strong, true});
    if (status_.clock) {
        rows.push_back({*status_.clock, plain});
    }
    if (status_.build) {
        rows.push_back({*status_.build, theme.style(11, 400, colors.muted()).withHeight(1.25)});
    }
    return rows;
}

QStringList FunctionBarStatusView::lines() const
{
    QStringList lines;
    for (const Row &row : rows()) {
        lines << row.text;
    }
    return lines;
}

std::vector<QRectF> FunctionBarStatusView::rowRects(const std::vector<Row> &rows) const
{
    double total = 0.0;
    std::vector<double> heights;
    for (const Row &row : rows) {
        heights.push_back(measureLine(row.text, row.style).height());
        total += heights.back();
    }
    std::vector<QRectF> rects;
    // The rows are centred as a block: three rows of 15 px in a height of 65 start at 10, 25 and
    // 40. If they are taller than the view, y starts below 0 and they stick out equally at both
    // ends.
    double y = (height() - total) / 2.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Text beside the dot starts 6 px after it, so a 9 px wide dot moves it to 15. The other
        // rows start at the left edge.
        const double left = rows[i].dot ? dot_->width() + 6.0 : 0.0;
        rects.emplace_back(left, y, std::max(0.0, width() - left), heights[i]);
        y += heights[i];
    }
    return rects;
}

QRectF FunctionBarStatusView::lineRect(int index) const
{
    const std::vector<QRectF> rects = rowRects(rows());
    // An index outside the rows shown gives an empty rectangle; which index belongs to which line
    // depends on the rows left out.
    return index >= 0 && index < int(rects.size()) ? rects[std::size_t(index)] : QRectF();
}

void FunctionBarStatusView::placeDot()
{
    const std::vector<Row> all = rows();
    const std::vector<QRectF> rects = rowRects(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].dot) {
            dot_->move(0, int(std::lround(rects[i].center().y() - dot_->height() / 2.0)));
        }
    }
}

void FunctionBarStatusView::resizeEvent(QResizeEvent *) { placeDot(); }

void FunctionBarStatusView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const std::vector<Row> all = rows();
    const std::vector<QRectF> rects = rowRects(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        paintLine(painter, rects[i], all[i].text, all[i].style, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

bool FunctionBarStatusView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        return tooltips::show(this, static_cast<QHelpEvent *>(event), status_.tooltip);
    }
    // A new font can change the row heights without a resize, so the dot has to be centred again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        placeDot();
    }
    return QWidget::event(event);
}

// FunctionBarSources -----------------------------------------------------------

FunctionBarSources FunctionBarSources::of(AppScope &scope)
{
    // The sources hold addresses into the scope, and the toggle function holds a reference to it,
    // so the scope must outlive every user of the result.
    FunctionBarSources sources;
    sources.board = &scope.board();
    sources.syncStatus = &scope.syncStatus();
    sources.tick = &scope.tick();
    sources.scheduler = &scope.scheduler();
    sources.uiState = &scope.uiState();
    sources.packageInfo = scope.packageInfo();
    sources.toggleColorScheme = [&scope] { return scope.actions().toggleColorScheme(); };
    return sources;
}

// FunctionBar ------------------------------------------------------------------

FunctionBar::FunctionBar(FunctionBarSources sources, QWidget *parent)
    : QWidget(parent), sources_(std::move(sources)), sidebarToggle_(new ChromeButton(this)),
      themeToggle_(new ChromeButton(this)), sort_(nullptr), more_(nullptr), status_(new FunctionBarStatusView(this)),
      exit_(new ChromeButton(this))
{
    setObjectName(QStringLiteral("function-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    for (ChromeButton *toggle : {sidebarToggle_, themeToggle_}) {
        toggle->setEmphasis(ChromeEmphasis::flat);
        toggle->setButtonWidth(fb::toggleWidth);
        toggle->setButtonHeight(fb::controlHeight);
        toggle->setPadding(QMarginsF(8, 0, 8, 0));
        toggle->setIconSize(toggleIconSize);
    }
    sidebarToggle_->setObjectName(QStringLiteral("function-bar-sidebar-toggle"));
    sidebarToggle_->setTooltip(QStringLiteral("Filter und Artikelsummen ein-/ausblenden"));
    sidebarToggle_->setOnTap([this] {
        // The callback is copied because it may call setConfig, which would replace the function
        // in config_ while it is still running. The exit button does the same.
        auto toggle = config_.onToggleSidebar;
        if (toggle) {
            toggle();
        }
    });
    themeToggle_->setObjectName(QStringLiteral("function-bar-theme-toggle"));
    themeToggle_->setOnTap([this] { toggleColorScheme(); });

    // The constructor of SortPanel fills in sort_, which is null until then; the entries and the
    // handler can be set only after this line.
    sortPanel_ = new SortPanel(sort_, this);
    QStringList labels;
    // The position in the list stands for the mode: the handler maps it back through
    // bonSortModeAt, and refreshSort selects by the enum's number. The dereference needs a mode at
    // each index from 0 to 3.
    for (int i = 0; i < 4; ++i) {
        labels << label(*bonSortModeAt(i));
    }
    sort_->setEntries(labels);
    // The choice is written to the UI state only; the drop-down is brought in line by the listener
    // on that state. An index without a mode is ignored.
    sort_->setOnChanged([this](int index) {
        const std::optional<BonSortMode> mode = bonSortModeAt(index);
        if (mode && sources_.uiState) {
            sources_.uiState->setBonSort(*mode);
        }
    });

    FunctionBarItem more;
    more.label = QStringLiteral("Mehr");
    more.icon = Icons::more_horiz;
    more.minWidth = fb::moreMinWidth;
    more.tooltip = QStringLiteral("Weitere Funktionen");
    // The entries are collected at the moment of the tap, so the sheet shows what the latest
    // layout left out.
    more.onTap = [this] { showOverflow(overflowEntries()); };
    more_ = new ItemButton(std::move(more), std::nullopt, false, {}, this);
    more_->setObjectName(QStringLiteral("function-bar-more"));

    exit_->setObjectName(QStringLiteral("function-bar-exit"));
    exit_->setEmphasis(ChromeEmphasis::outline);
    exit_->setButtonHeight(fb::exitHeight);
    exit_->setPadding(QMarginsF(18, 0, 18, 0));
    exit_->setLabel(QStringLiteral("Beenden"));
    exit_->setIcon(quarnIcon(59402));
    exit_->setIconSize(20);
    exit_->setMaxLines(1);
    exit_->setTooltip(QStringLiteral("Orvento beenden"));
    exit_->setOnTap([this] {
        auto onExit = config_.onExit;
        if (onExit) {
            onExit();
        }
    });

    // Each source is optional. The listeners ignore the value they are given and read everything
    // afresh, because the status line combines several sources and a change in one needs the
    // current state of the others.
    if (sources_.board) {
        boardSubscription_ = sources_.board->listen([this](const BoardData &) { refreshStatus(); });
    }
    if (sources_.syncStatus) {
        statusSubscription_ = sources_.syncStatus->listen([this](const SyncStatus &) { refreshStatus(); });
    }
    if (sources_.tick) {
        tickSubscription_ = sources_.tick->listen([this](const std::optional<DateTime> &) { refreshStatus(); });
    }
    if (sources_.uiState) {
        uiSubscription_ = sources_.uiState->listen([this](const UiState &) { refreshSort(); });
    }
    // This ends in a layout that touches every child widget, so it has to wait until all of them
    // exist.
    refreshTheme();
    refreshSort();
}

FunctionBar::~FunctionBar() = default;

// Null tells the caller that the button is not on the bar at present; the widget itself lives on,
// hidden.
ChromeButton *FunctionBar::sidebarToggle() const { return kitchenPass_ ? nullptr : sidebarToggle_; }

// In the compact bar the scheme switch has no button of its own and appears as the first entry of
// the overflow sheet.
ChromeButton *FunctionBar::themeToggle() const { return fit_.compact ? nullptr : themeToggle_; }

ItemButton *FunctionBar::moreButton() const { return fit_.showMore ? more_ : nullptr; }

void FunctionBar::setConfig(Config config)
{
    // The items are taken out before config_ is replaced, and reconcile fills config_.items again
    // from the buttons. The layout comes last, since it needs the new widths and the new sidebar
    // state.
    std::vector<FunctionBarItem> items = std::move(config.items);
    const bool sidebarChanged = config.sidebarHidden != config_.sidebarHidden;
    config_ = std::move(config);
    reconcile(std::move(items));
    if (sidebarChanged) {
        refreshToggles();
    }
    refreshStatus();
    relayout();
}

// Keeps a button whose item looks the same, so that it survives a configuration change along with
// its measured width. With A, B, C before and C, A, D after, the buttons of C and A are reused in
// the new order, D is created and B is deleted. The used flags keep two items of equal look from
// sharing one button.
void FunctionBar::reconcile(std::vector<FunctionBarItem> items)
{
    std::vector<ItemButton *> old = std::move(buttons_);
    std::vector<double> oldWidths = std::move(widths_);
    std::vector<bool> used(old.size(), false);
    buttons_.clear();
    widths_.clear();
    for (FunctionBarItem &item : items) {
        std::size_t match = old.size();
        for (std::size_t j = 0; j < old.size(); ++j) {
            if (!used[j] && old[j]->item().looksLike(item)) {
                match = j;
                break;
            }
        }
        if (match < old.size()) {
            used[match] = true;
            old[match]->setItem(std::move(item));
            buttons_.push_back(old[match]);
            widths_.push_back(oldWidths[match]);
        } else {
            auto *button = new ItemButton(std::move(item), std::nullopt, false, {}, this);
            // A new button stays hidden until relayout decides whether it fits on the bar.
            button->hide();
            widths_.push_back(ItemButton::preferredWidth(this, button->item()));
            buttons_.push_back(button);
        }
    }
    // A button may be the one whose tap led here: it goes after the handler returned.
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (!used[j]) {
            old[j]->hide();
            old[j]->deleteLater();
        }
    }
    // The items were moved into the buttons, so the list is copied back from them. This gives it
    // the order of buttons_ and widths_, which the indexes in fit_ rely on.
    config_.items.clear();
    for (ItemButton *button : buttons_) {
        config_.items.push_back(button->item());
    }
}

// Finds the nearest theme scope above the bar and follows its changes. As long as the scope is the
// same it returns early, so showing the bar again costs no new measurement.
void FunctionBar::watchTheme()
{
    QWidget *scope = nullptr;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<ThemeScope *>(w)) {
            scope = w;
            break;
        }
    }
    if (scope == themeScope_) {
        return;
    }
    // Without this the bar would keep reacting to the scope it has left. On the first run there is
    // no connection yet, and disconnecting an empty one does nothing.
    disconnect(themeConnection_);
    themeScope_ = scope;
    if (auto *themeScope = qobject_cast<ThemeScope *>(scope)) {
        themeConnection_ = connect(themeScope, &ThemeScope::themeChanged, this, [this] { refreshTheme(); });
    }
    refreshTheme();
}

void FunctionBar::refreshTheme()
{
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const bool kitchenPass = theme.presentation().isKitchenPass();
    const bool dark = theme.presentation().isDarkMode();
    // The toggles are rebuilt only when the scheme flips. The check for a missing leading icon
    // makes the first run build them even if dark_ already has the right value.
    const bool darkChanged = dark != dark_ || !themeToggle_->leading();
    kitchenPass_ = kitchenPass;
    dark_ = dark;
    if (darkChanged) {
        refreshToggles();
    }
    exitWidth_ = ItemButton::chipWidth(this);
    exit_->setButtonWidth(exitWidth_);
    moreWidth_ = functionBarMoreWidth();
    more_->setBarWidth(moreWidth_);
    // The stored widths were measured with the old theme's text styles. They have to be renewed
    // before relayout, which uses them both for the fit and for placing.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        widths_[i] = ItemButton::preferredWidth(this, buttons_[i]->item());
    }
    relayout();
    update();
}

void FunctionBar::refreshToggles()
{
    sidebarToggle_->setIcon(config_.sidebarHidden ? Icons::chevron_right : Icons::chevron_left);
    // The icon and tooltip name the scheme a tap leads to, not the current one: the sun while
    // dark, the moon while light. The moon view takes its object name from its icon, so only the
    // sun is named here.
    if (dark_) {
        themeToggle_->setLeading(new AssetIconView(sunAsset, toggleIconSize));
        themeToggle_->leading()->setObjectName(QStringLiteral("theme-sun-icon"));
        themeToggle_->setTooltip(QStringLiteral("Helles Farbschema"));
    } else {
        themeToggle_->setLeading(new PaintedIconView(moonPaintedIcon(QSizeF(toggleIconSize, toggleIconSize))));
        themeToggle_->setTooltip(QStringLiteral("Dunkles Farbschema"));
    }
}

void FunctionBar::refreshStatus()
{
    FunctionBarStatusInput input;
    if (sources_.syncStatus) {
        const SyncStatus &sync = sources_.syncStatus->get();
        input.phase = sync.phase();
        input.message = sync.message();
        input.sequence = sync.sequence();
    }
    if (sources_.board) {
        const BoardData &board = sources_.board->get();
        input.workstationId = board.workstationId();
        input.workstationName = board.workstationName();
        input.cashDate = board.cashDate();
    }
    // The time comes from the last tick if there is one, then from the scheduler, and from the
    // system clock as the last resort.
    if (sources_.tick && sources_.tick->get()) {
        input.now = *sources_.tick->get();
    } else if (sources_.scheduler) {
        input.now = sources_.scheduler->now();
    } else {
        input.now = DateTime::currentLocal();
    }
    input.bonCount = config_.bonCount;
    input.sidebarHidden = config_.sidebarHidden;
    input.package = sources_.packageInfo;
    status_->setStatus(functionBarStatus(input));
}

void FunctionBar::refreshSort()
{
    if (sources_.uiState) {
        // The enum's numeric value is used as the list index, so the enumerators must keep the
        // order of bonSortModeAt.
        sort_->setSelectedIndex(int(sources_.uiState->state().bonSortMode()));
    }
}

void FunctionBar::toggleColorScheme()
{
    if (sources_.toggleColorScheme) {
        spawn(sources_.toggleColorScheme(), QStringLiteral("Farbschema umschalten"));
    }
}

FunctionBarItem FunctionBar::colorSchemeEntry() const
{
    FunctionBarItem entry;
    if (dark_) {
        entry.label = QStringLiteral("Helles Farbschema");
        entry.iconAsset = sunAsset;
    } else {
        entry.label = QStringLiteral("Dunkles Farbschema");
        entry.iconPainter = moonPaintedIcon(QSizeF(24, 24));
    }
    entry.minWidth = fb::moreMinWidth;
    // The entry is copied into a sheet that may outlast the bar. The guarded pointer becomes null
    // when the bar is destroyed, and the tap then does nothing.
    QPointer<FunctionBar> self(const_cast<FunctionBar *>(this));
    entry.onTap = [self] {
        if (self) {
            self->toggleColorScheme();
        }
    };
    return entry;
}

std::vector<FunctionBarItem> FunctionBar::overflowEntries() const
{
    std::vector<FunctionBarItem> entries;
    if (fit_.compact) {
        entries.push_back(colorSchemeEntry());
    }
    // The fit's indexes point into config_.items, so this is valid only while fit_ was computed
    // for the current items; setConfig ends with a layout for that reason.
    for (int index : fit_.overflow) {
        entries.push_back(config_.items[std::size_t(index)]);
    }
    return entries;
}

void FunctionBar::showOverflow(std::vector<FunctionBarItem> entries)
{
    WindowFrame *frame = WindowFrame::of(this);
    if (!frame) {
        return;
    }
    // The builder shares one list, so copying the builder does not copy the entries. The sheet
    // receives a copy of the list, since it reorders its entries and moves them into buttons.
    auto shared = std::make_shared<std::vector<FunctionBarItem>>(std::move(entries));
    ModalBuilder<bool> build = [shared](ModalClose<bool> close) -> QWidget * {
        return new OverflowSheet(*shared, [close] { close(true); });
    };
    spawn(waitForSheet(frame->modals(), this, std::move(build)), QStringLiteral("Weitere Funktionen"));
}

int FunctionBar::heightForWidth(int width) const
{
    // There are two fixed heights and one threshold. relayout takes its form from fitFunctionBar,
    // which has to switch at the same width, or two rows would be placed in the height meant for
    // one.
    return int(width < fb::compactBelow ? fb::compactHeight : fb::wideHeight);
}

QSize FunctionBar::sizeHint() const
{
    // Before the first layout the width is 0, which would count as compact; 1280 stands in for it
    // until a real width is known.
    const int w = width() > 0 ? width() : 1280;
    return QSize(w, heightForWidth(w));
}

QSize FunctionBar::minimumSizeHint() const { return QSize(0, heightForWidth(width())); }

void FunctionBar::relayout()
{
    const double w = width();
    const double h = height();
    FunctionBarFitInput input;
    input.barWidth = w;
    input.leadingWidth = kitchenPass_ ? fb::leadingWithoutToggle : fb::leadingWithToggle;
    input.statusWidth = config_.sidebarHidden ? fb::statusWidthSidebarHidden : fb::statusWidthSidebarShown;
    input.exitWidth = exitWidth_;
    input.moreWidth = moreWidth_;
    // The entries go in by position, so the indexes that come back in onBar and overflow fit
    // buttons_ and widths_ directly.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        input.entries.push_back({widths_[i], buttons_[i]->item().overflowOnly});
    }
    const bool wasCompact = fit_.compact;
    fit_ = fitFunctionBar(input);
    // heightsSet_ makes the first run go through even if the fit equals the initial value. A
    // change of form also changes the bar's height hint, which updateGeometry reports to the
    // layout.
    if (wasCompact != fit_.compact || !heightsSet_) {
        heightsSet_ = true;
        sidebarToggle_->setButtonHeight(fit_.compact ? fb::compactRowHeight : fb::controlHeight);
        updateGeometry();
    }
    const auto place = [](QWidget *widget, double x, double y, double width, double height) {
        widget->setGeometry(QRectF(x, y, std::max(0.0, width), std::max(0.0, height)).toRect());
        widget->show();
    };
    const double exitX = w - fb::sideInset - exitWidth_;
    sidebarToggle_->setVisible(!kitchenPass_);
    // All entries are hidden first and place() shows those that fit. An entry that no longer fits
    // thus disappears without being tracked.
    for (ItemButton *button : buttons_) {
        button->hide();
    }

    if (!fit_.compact) {
        const double top = fb::verticalInset;
        const double row = std::max(0.0, h - 2 * fb::verticalInset);
        // Controls are centred in the row between the insets: with 60 px from 8 on and a control
        // of 50, the top is 13.
        const double controlTop = top + (row - fb::controlHeight) / 2.0;
        double x = fb::sideInset;
        if (!kitchenPass_) {
            place(sidebarToggle_, x, controlTop, fb::toggleWidth, fb::controlHeight);
            x += fb::toggleWidth + fb::gap;
        }
        place(themeToggle_, x, controlTop, fb::toggleWidth, fb::controlHeight);
        x += fb::toggleWidth + fb::gap;
        place(sortPanel_, x, controlTop, fb::sortWidth, fb::controlHeight);
        x += fb::sortWidth + fb::gap;
        // The entries follow from left to right in the fit's order, each moving x on by its width
        // and a gap, and the "Mehr" button takes the next place. Setting the bar width too keeps
        // the size hint equal to the place given.
        for (int index : fit_.onBar) {
            ItemButton *button = buttons_[std::size_t(index)];
            const double width = widths_[std::size_t(index)];
            button->setBarWidth(width);
            place(button, x, controlTop, width, fb::controlHeight);
            x += width + fb::gap;
        }
        if (fit_.showMore) {
            place(more_, x, controlTop, moreWidth_, fb::controlHeight);
        } else {
            more_->hide();
        }
        const double statusWidth = input.statusWidth;
        place(exit_, exitX, top + (row - fb::exitHeight) / 2.0, exitWidth_, fb::exitHeight);
        // Exit and status hang from the right edge, independent of x. The status uses the width
        // that went into the fit, so the room reserved there is the room taken here.
        place(status_, exitX - fb::exitGap - statusWidth, top, statusWidth, row);
        return;
    }

    themeToggle_->hide();
    // The compact form has two rows, reckoned from the bottom. With a height of 120, insets of 8,
    // a bottom row of 48 and a gap of 6, the bottom row starts at 64 and the top row gets 64 - 6 -
    // 8 = 50.
    const double bottomTop = h - fb::verticalInset - fb::compactRowHeight;
    const double topRow = std::max(0.0, bottomTop - fb::compactGap - fb::verticalInset);
    place(exit_, exitX, fb::verticalInset + (topRow - fb::exitHeight) / 2.0, exitWidth_, fb::exitHeight);
    place(status_, fb::sideInset, fb::verticalInset, exitX - fb::exitGap - fb::sideInset, topRow);
    double x = fb::sideInset;
    if (!kitchenPass_) {
        place(sidebarToggle_, x, bottomTop, fb::toggleWidth, fb::compactRowHeight);
        x += fb::toggleWidth + fb::compactGap;
    }
    const double moreX = w - fb::sideInset - moreWidth_;
    // The "Mehr" button is placed without a check, because the compact bar has at least the colour
    // scheme to offer in the sheet. The sort control takes what is left between it and the sidebar
    // toggle, down to 0.
    place(more_, moreX, bottomTop, moreWidth_, fb::compactRowHeight);
    place(sortPanel_, x, bottomTop, moreX - fb::compactGap - x, fb::compactRowHeight);
}

void FunctionBar::resizeEvent(QResizeEvent *) { relayout(); }

void FunctionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    painter.fillRect(rect(), colors.functionBar());
    painter.fillRect(QRect(0, 0, width(), 1), colors.border());
}

bool FunctionBar::event(QEvent *event)
{
    // The scope above can change with a new parent, and also when an ancestor was moved while the
    // bar was hidden, so both events trigger the search. The event then goes on to the base class.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        watchTheme();
    }
    return QWidget::event(event);
}

} // namespace orvento
