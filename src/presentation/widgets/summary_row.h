#pragma once

#include "core/async/task.h"
#include "domain/projections.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/sidebar_services.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class PlusMinus;
class ScrollView;

// How the rows of the cumulative list look: "CumulativeListFontSize" (16
// when not above 0), "CumulativeListFontBold" and the theme's row height.
struct SummaryRowLook {
    double fontSize = 16.0;
    bool bold = true;
    double rowHeight = 30.0;
    bool operator==(const SummaryRowLook &) const = default;
};

// One row of the cumulative article list: the open quantity, the
// description and the selected quantity on the article group's colour, in
// the dark ink whatever the scheme. A tap selects the article; the selected
// row of an adjustable article offers "−" and "+" (a long press on "+"
// opens the quantity dialog). Every change goes through
// BoardActions::adjustArticleSelection.
class SummaryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double quantityWidth = 44.0;
    static constexpr double descriptionMargin = 6.0;
    static constexpr double buttonGap = 4.0;

    explicit SummaryRow(SidebarServices &services, QWidget *parent = nullptr);

    void setSummary(const ArticleSummary &summary, bool selected, const SummaryRowLook &look);
    const ArticleSummary &summary() const { return summary_; }
    bool isSelectedRow() const { return selected_; }
    PlusMinus *minusButton() const { return minus_; }
    PlusMinus *plusButton() const { return plus_; }
    // Where the description is laid out, and the factor it is drawn at.
    QRectF descriptionRect() const;
    double descriptionScale() const;

    // Runs one selection change of the row's article ("increment",
    // "decrement", "clear", "additional", "total").
    void adjust(const QString &mode, std::optional<double> quantity = std::nullopt);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncButtons();
    void layoutButtons();
    void relayoutText();
    static Task<void> runAdjust(QPointer<SummaryRow> self, AppScope *scope, ArticleKey key, QString mode,
                                std::optional<double> quantity);
    static Task<void> askQuantity(QPointer<SummaryRow> self, SidebarServices *services, ArticleKey key,
                                  double max);

    SidebarServices &services_;
    ArticleSummary summary_{ArticleKey(), 0, 0, false};
    bool selected_ = false;
    SummaryRowLook look_;
    QPointer<PlusMinus> minus_;
    QPointer<PlusMinus> plus_;
    std::unique_ptr<TextBlock> description_;
    double descriptionWidth_ = -1.0;
};

// The rows of the cumulative list inside its scroll view, with the course
// captions when grouped by course. Only the rows that are on screen have
// widgets: on every scroll and every new list the rows are reconciled by
// ArticleKey, and rows that left the screen are reused for those that came.
class CumulativeList : public QWidget {
    Q_OBJECT
public:
    CumulativeList(SidebarServices &services, ScrollView *view);

    void setEntries(std::shared_ptr<const std::vector<ArticleSummary>> entries, bool groupByCourse,
                    const std::optional<ArticleKey> &selected, const SummaryRowLook &look);
    const std::vector<ArticleSummary> &entries() const { return *entries_; }
    // The rows that have widgets now, top to bottom.
    std::vector<SummaryRow *> rows() const;
    SummaryRow *rowOf(const ArticleKey &key) const;
    // The caption above each entry (none where there is none).
    const std::vector<std::optional<QString>> &captions() const { return captions_; }
    double captionHeight() const { return look_.rowHeight; }
    // How many row widgets were made so far.
    int rowsMade() const { return rowsMade_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reconcile();

    SidebarServices &services_;
    ScrollView *view_;
    std::shared_ptr<const std::vector<ArticleSummary>> entries_;
    bool groupByCourse_ = false;
    std::optional<ArticleKey> selected_;
    SummaryRowLook look_;
    std::vector<std::optional<QString>> captions_;
    // The top of each entry's row.
    std::vector<double> tops_;
    double height_ = 0.0;
    QHash<ArticleKey, SummaryRow *> shown_;
    std::vector<SummaryRow *> spare_;
    int rowsMade_ = 0;
};

} // namespace orvento
