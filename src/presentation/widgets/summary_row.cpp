/*
 * Shows the cumulative article list as a column of reused row widgets and turns taps on them into
 * selection changes. CumulativeList::setEntries works out where each entry sits, and reconcile
 * then gives row widgets to the entries inside the viewport and fills them through
 * SummaryRow::setSummary. A row does not alter its own figures: its buttons start tasks that await
 * the board action, and new figures arrive with a later setSummary. Because a row can be deleted
 * or reused while such a task waits, the tasks hold a QPointer and their own copy of the article
 * key.
 */
#include "presentation/widgets/summary_row.h"

#include "domain/command_service.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/side_panel_rules.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/side_panel_parts.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

QColor ink() { return QColor::fromRgba(side_panel::rowInk); }

TextStyle rowStyle(const OrventoTheme &theme, double size, int weight, QColor color)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(size).withWeight(weight).withColor(color);
}

} // namespace

void showSidebarMessage(QWidget *widget, const QString &text)
{
    if (WindowFrame *frame = WindowFrame::of(widget)) {
        frame->messageLine().show(text);
    }
}

// Takes a null pointer, so a task can pass a QPointer whose row was deleted during an await.
// isVisible is also false while a parent is hidden, so a row in a hidden panel counts as not
// shown.
bool stillShown(const QWidget *widget) { return widget && widget->isVisible(); }

// SummaryRow ------------------------------------------------------------------

SummaryRow::SummaryRow(SidebarServices &services, QWidget *parent) : QWidget(parent), services_(services)
{
    // The key is read at the time of the tap, not captured here, because the row may have been
    // reused for another article since it was made.
    GestureDetector::on(this).onTap = [this](QPointF) {
        services_.scope.uiState().selectCumulativeArticle(summary_.key());
    };
}

void SummaryRow::setSummary(const ArticleSummary &summary, bool selected, const SummaryRowLook &look)
{
    // reconcile calls this for the rows in view on each run, so an unchanged row leaves before any
    // layout or repaint.
    if (summary == summary_ && selected == selected_ && look == look_) {
        return;
    }
    // Both flags must be worked out before the members are overwritten below.
    const bool textChanged = summary.key().description() != summary_.key().description() || look.fontSize != look_.fontSize ||
                             look.bold != look_.bold;
    const bool heightChanged = look.rowHeight != look_.rowHeight;
    summary_ = summary;
    selected_ = selected;
    look_ = look;
    setAccessibleName(summary.key().description());
    // The buttons get the row height when they are made, so a new height needs new ones. Clearing
    // the pointers lets syncButtons make them. The two are made and dropped as a pair, so testing
    // one is enough.
    if (heightChanged && plus_) {
        minus_->deleteLater();
        plus_->deleteLater();
        minus_ = nullptr;
        plus_ = nullptr;
    }
    syncButtons();
    // Dropping the block makes relayoutText build a new one; with an unchanged width it would
    // otherwise keep the old text.
    if (textChanged) {
        description_.reset();
    }
    relayoutText();
    update();
}

// Keeps the rule that the pair of buttons exists just while the row is selected and its article
// adjustable. Calling it again without a change only places the buttons anew.
void SummaryRow::syncButtons()
{
    const bool show = selected_ && summary_.adjustable();
    if (show && !plus_) {
        minus_ = new PlusMinus(
            QStringLiteral("−"), [this] { adjust(QStringLiteral("decrement")); }, [this] { adjust(QStringLiteral("clear")); },
            ChromeEmphasis::outline, ink(), look_.rowHeight, this);
        plus_ = new PlusMinus(
            QStringLiteral("+"), [this] { adjust(QStringLiteral("increment")); },
            [this] {
                // The key and the open quantity are passed by value, so the dialog keeps the
                // article and maximum of this moment even if the row gets a new summary meanwhile.
                spawn(askQuantity(QPointer<SummaryRow>(this), &services_, summary_.key(), summary_.quantity()),
                      QStringLiteral("Artikelmenge"));
            },
            ChromeEmphasis::success, std::nullopt, look_.rowHeight, this);
        // Qt leaves a child hidden when it is added to a parent that is already shown, so both
        // need an explicit show.
        minus_->show();
        plus_->show();
    } else if (!show && plus_) {
        // Not deleted at once: the row may be inside a button's own tap.
        minus_->hide();
        plus_->hide();
        minus_->deleteLater();
        plus_->deleteLater();
        // Cleared now, although deletion comes later: layoutButtons and descriptionRect then treat
        // the buttons as gone, and selecting the row again makes a fresh pair.
        minus_ = nullptr;
        plus_ = nullptr;
    }
    layoutButtons();
}

// Lines the buttons up against the left edge of the selected-quantity column. In a row 300 wide
// that column starts at 256, so "+" ends there and "−" ends 4 px before "+" begins.
void SummaryRow::layoutButtons()
{
    if (!plus_ || !minus_) {
        return;
    }
    const double right = width() - quantityWidth;
    const double top = 2.0;
    plus_->move(int(std::lround(right - PlusMinus::buttonWidth)), int(top));
    minus_->move(int(std::lround(right - 2 * PlusMinus::buttonWidth - buttonGap)), int(top));
}

// The space between the two quantity columns, less the margins. A row 300 wide without buttons
// gives left 50 and width 256 - 6 - 50 = 200; the buttons take their widths and the gap off the
// right. A row too narrow gives width 0, not a negative one.
QRectF SummaryRow::descriptionRect() const
{
    double right = width() - quantityWidth;
    if (plus_) {
        right -= 2 * PlusMinus::buttonWidth + buttonGap;
    }
    const double left = quantityWidth + descriptionMargin;
    return QRectF(left, 0, std::max(0.0, right - descriptionMargin - left), height());
}

// Builds the text block again when it was dropped or the available width changed. Height does not
// matter here, because descriptionScale fits the block to the row when it is painted.
void SummaryRow::relayoutText()
{
    const QRectF rect = descriptionRect();
    if (description_ && rect.width() == descriptionWidth_) {
        return;
    }
    descriptionWidth_ = rect.width();
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    description_ = std::make_unique<TextBlock>(summary_.key().description(),
                                               rowStyle(theme, look_.fontSize, look_.bold ? 600 : 400, ink()),
                                               std::max(1.0, rect.width()), 2);
}

// Shrinks the text to fit but never enlarges it: a block 40 high in a row of 30 is drawn at 0.75,
// one 20 high stays at 1.0. The checks avoid dividing by zero.
double SummaryRow::descriptionScale() const
{
    if (!description_ || description_->size().height() <= 0) {
        return 1.0;
    }
    const QRectF rect = descriptionRect();
    return std::min({1.0, rect.height() / description_->size().height(),
                     rect.width() > 0 ? rect.width() / std::max(1.0, description_->size().width()) : 1.0});
}

void SummaryRow::resizeEvent(QResizeEvent *)
{
    layoutButtons();
    relayoutText();
}

void SummaryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const QRectF box = rect();
    painter.fillRect(box, side_panel::articleGroupColor(summary_.key().articleGroup()));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(ink(), 0.12));

    const double f = look_.fontSize;
    paintLine(painter, QRectF(0, 0, quantityWidth, height()), Projections::formatQuantity(summary_.quantity()),
              rowStyle(theme, f, look_.bold ? 700 : 400, ink()), Qt::AlignCenter);

    if (description_) {
        const QRectF rect = descriptionRect();
        const double scale = descriptionScale();
        const QSizeF size = description_->size() * scale;
        // The shift and scale are for the description alone; without the restore the selected
        // quantity and the frame below would be drawn in the wrong place.
        painter.save();
        painter.translate(rect.left(), rect.top() + (rect.height() - size.height()) / 2.0);
        painter.scale(scale, scale);
        // Gets the unscaled size, since the painter already applies the scale.
        description_->paint(painter, QRectF(QPointF(0, 0), description_->size()));
        painter.restore();
    }

    const bool marked = summary_.selected() > 0.0;
    const QColor selectedColor = marked ? QColor::fromRgba(side_panel::rowAccent) : withOpacity(ink(), 0.45);
    paintLine(painter, QRectF(width() - quantityWidth, 0, quantityWidth, height()),
              Projections::formatQuantity(summary_.selected()),
              rowStyle(theme, f, look_.bold && marked ? 700 : 400, selectedColor), Qt::AlignCenter);

    // Painted last so that the group colour and the texts do not cover the frame.
    if (selected_) {
        paintDecoration(painter, box.adjusted(1, 1, -1, -1),
                        BoxDecoration{Qt::transparent, QColor::fromRgba(side_panel::rowAccent), 2, 0});
    }
}

void SummaryRow::adjust(const QString &mode, std::optional<double> quantity)
{
    spawn(runAdjust(QPointer<SummaryRow>(this), &services_.scope, summary_.key(), mode, quantity),
          QStringLiteral("Artikelauswahl"));
}

// Static, so that nothing after the await touches a row that may be gone. The change itself does
// not depend on the row; only the message of a failure does. A CommandException becomes that
// message, while other exceptions leave the task.
Task<void> SummaryRow::runAdjust(QPointer<SummaryRow> self, AppScope *scope, ArticleKey key, QString mode,
                                 std::optional<double> quantity)
{
    const bool groupByCourse = scope->uiState().state().groupByCourse();
    std::optional<QString> failure;
    try {
        co_await scope->actions().adjustArticleSelection(groupByCourse, key, mode, quantity);
    } catch (const CommandException &e) {
        failure = e.message();
    }
    if (failure && stillShown(self)) {
        showSidebarMessage(self, *failure);
    }
}

// Waits for the dialog and then runs the change within the same task. The scope is fetched through
// the services, not through the row, which may be deleted while the dialog is open.
Task<void> SummaryRow::askQuantity(QPointer<SummaryRow> self, SidebarServices *services, ArticleKey key, double max)
{
    AppScope *scope = &services->scope;
    QuantityDialogOptions options;
    options.withMode = true;
    const std::optional<QuantityInput> input =
        co_await services->dialogs.quantity(self, key.description(), max, options);
    // The row may have left the list, or been reused for another article.
    if (!input || !stillShown(self) || !(self->summary().key() == key)) {
        co_return;
    }
    // An input without a mode counts as "additional".
    co_await runAdjust(self, scope, key, input->mode.value_or(QStringLiteral("additional")), input->quantity);
}

// CumulativeList --------------------------------------------------------------

CumulativeList::CumulativeList(SidebarServices &services, ScrollView *view)
    : services_(services), view_(view), entries_(std::make_shared<const std::vector<ArticleSummary>>())
{
    view_->setContent(this);
    // reconcile depends on the view's offset and length, so it has to run again whenever these
    // change.
    connect(view_, &ScrollView::metricsChanged, this, &CumulativeList::reconcile);
}

// Takes a null list as an empty one. Lists are compared by pointer, not by content, so a new list
// with equal entries is laid out again, while a change of selection alone keeps the positions.
void CumulativeList::setEntries(std::shared_ptr<const std::vector<ArticleSummary>> entries, bool groupByCourse,
                                const std::optional<ArticleKey> &selected, const SummaryRowLook &look)
{
    if (!entries) {
        entries = std::make_shared<const std::vector<ArticleSummary>>();
    }
    const bool sameList = entries == entries_ && groupByCourse == groupByCourse_ && look == look_;
    if (sameList && selected == selected_) {
        return;
    }
    entries_ = std::move(entries);
    groupByCourse_ = groupByCourse;
    selected_ = selected;
    look_ = look;
    if (!sameList) {
        const std::size_t n = entries_->size();
        captions_.assign(n, std::nullopt);
        tops_.resize(n);
        // Sums up the positions, with a caption pushing its row down by one row height. With
        // height 30 and captions on the first and third of three entries, the tops are 30, 60 and
        // 120 and the total is 150. The tops ascend, which the binary searches in reconcile and
        // paintEvent need.
        double y = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (groupByCourse_) {
                captions_[i] = side_panel::courseCaptionAt(*entries_, i);
            }
            if (captions_[i]) {
                y += captionHeight();
            }
            tops_[i] = y;
            y += look_.rowHeight;
        }
        height_ = y;
        updateGeometry();
    }
    reconcile();
    update();
}

QSize CumulativeList::sizeHint() const { return QSize(100, int(std::ceil(height_))); }

std::vector<SummaryRow *> CumulativeList::rows() const
{
    std::vector<SummaryRow *> result(shown_.begin(), shown_.end());
    // The hash has no order of its own, so the position on screen decides.
    std::sort(result.begin(), result.end(), [](SummaryRow *a, SummaryRow *b) { return a->y() < b->y(); });
    return result;
}

SummaryRow *CumulativeList::rowOf(const ArticleKey &key) const { return shown_.value(key, nullptr); }

// Matches the row widgets to the entries in view. Keys must be unique in the list: two visible
// entries with one key would share a single row.
void CumulativeList::reconcile()
{
    const double top = view_->offset();
    const double bottom = top + std::max(0.0, view_->viewportLength());
    // Finds the first row whose bottom edge lies below the top of the view. With tops 30, 60, 120,
    // height 30 and offset 60, that is the second; a view 60 long ends at 120, so the third gets
    // no widget.
    const auto first = std::upper_bound(tops_.begin(), tops_.end(), top - look_.rowHeight);
    const std::size_t begin = std::size_t(first - tops_.begin());
    std::size_t end = begin;
    while (end < tops_.size() && tops_[end] < bottom) {
        ++end;
    }

    // Rows whose article stays in view are set aside first. Only then do the leftovers become
    // spares, so a row still needed is not handed to another article.
    QHash<ArticleKey, SummaryRow *> next;
    next.reserve(qsizetype(end - begin));
    for (std::size_t i = begin; i < end; ++i) {
        const ArticleKey &key = (*entries_)[i].key();
        if (SummaryRow *row = shown_.take(key)) {
            next.insert(key, row);
        }
    }
    for (SummaryRow *row : std::as_const(shown_)) {
        row->hide();
        spare_.push_back(row);
    }
    shown_.clear();
    for (std::size_t i = begin; i < end; ++i) {
        const ArticleSummary &entry = (*entries_)[i];
        SummaryRow *row = next.value(entry.key(), nullptr);
        if (!row) {
            // A new widget is made only when no spare is left, so their number stays at the most
            // rows needed at one time.
            if (!spare_.empty()) {
                row = spare_.back();
                spare_.pop_back();
            } else {
                row = new SummaryRow(services_, this);
                ++rowsMade_;
            }
            next.insert(entry.key(), row);
        }
        row->setSummary(entry, selected_ && *selected_ == entry.key(), look_);
        const QRect geometry(0, int(std::lround(tops_[i])), width(), int(std::lround(look_.rowHeight)));
        if (row->geometry() != geometry) {
            row->setGeometry(geometry);
        }
        // isHidden asks for the row's own state, so this also works while the list itself is not
        // on screen.
        if (row->isHidden()) {
            row->show();
        }
    }
    shown_ = std::move(next);
}

// Paints just the captions, as the rows are child widgets that paint themselves.
void CumulativeList::paintEvent(QPaintEvent *event)
{
    if (!groupByCourse_) {
        return;
    }
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const TextStyle style = rowStyle(theme, look_.fontSize, 700, theme.colors().heading());
    const QRect dirty = event->rect();
    const auto first = std::upper_bound(tops_.begin(), tops_.end(), double(dirty.top()) - look_.rowHeight);
    for (std::size_t i = std::size_t(first - tops_.begin()); i < tops_.size(); ++i) {
        // Worked out for entries without a caption too, so the loop can stop early. For a dirty
        // area from 0 to 29 and tops 30 and 60, the first caption starts at 0 and is painted; the
        // second entry gives 30 and ends the loop.
        const double captionTop = tops_[i] - captionHeight();
        if (captionTop > dirty.bottom()) {
            break;
        }
        if (captions_[i]) {
            const QRectF rect(0, captionTop, width(), captionHeight());
            painter.fillRect(rect, theme.colors().panelAlternate());
            paintLine(painter, rect.adjusted(10, 0, -10, 0), *captions_[i], style);
        }
    }
}

} // namespace orvento
