#pragma once

#include "core/time/date_time.h"
#include "presentation/view/side_panel_rules.h"
#include "presentation/widgets/chrome.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

// The small painted parts of the side panel. Each draws what it is given;
// the panel decides what they show and what their taps do.

// The brand band at the top of the panel (key "sidebar-brand-header"): the
// logo, "KAVREL QUARN" (key "sidebar-brand-name"), the workstation line and
// the clock line. Only setTime changes on a clock tick, and it repaints the
// clock line alone.
class SidebarHeader : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeader(QWidget *parent = nullptr);

    void setBoard(std::int64_t workstationId, const std::optional<QString> &workstationName,
                  const std::optional<DateTime> &cashDate);
    void setTime(const DateTime &now);

    QString workstationText() const { return workstationText_; }
    QString clockText() const { return clockText_; }
    QWidget *brandName() const { return brand_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF columnRect() const;
    QRectF clockRect() const;
    void refreshClock();

    QWidget *brand_;
    std::optional<DateTime> cashDate_;
    std::optional<DateTime> now_;
    QString workstationText_;
    QString clockText_;
};

// A 36 px caption of a collapsible section with its chevron; a tap anywhere
// runs the handler.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);
    static constexpr int bandHeight = 36;
    static constexpr int bandPadding = 18;
    static constexpr int chevronSize = 18;

    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    QString title() const { return title_; }
    SectionLabel *label() const { return label_; }
    QSize sizeHint() const override { return QSize(100, bandHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString title_;
    bool expanded_ = true;
    SectionLabel *label_;
    std::function<void()> onTap_;
};

// The self-fitting label of a filter button: at most two lines at the
// largest size from 12 down to 10 that fits (side_panel::fitFilterLabel).
// Drawn in the caption colour its button gives it.
class FilterButtonLabel : public QWidget {
    Q_OBJECT
public:
    explicit FilterButtonLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return text_; }
    // The fit and the shown lines at the current width.
    side_panel::FilterLabelFit fit() const;
    QStringList shownLines() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    side_panel::TextMeasure measure() const;
    QString text_;
};

// A 42 px outline button of the filter grid, drawn selected while its filter
// is active; compact leaves out the filter icon and narrows the margins.
// Assistive technologies read the label alone.
class FilterButton : public ChromeButton {
    Q_OBJECT
public:
    FilterButton(side_panel::FilterButtonId id, QWidget *parent = nullptr);

    void setSpec(const QString &label, bool active, bool compact);
    side_panel::FilterButtonId id() const { return id_; }
    QString text() const;
    bool compact() const { return compact_; }
    FilterButtonLabel *labelView() const { return label_; }

private:
    class Content;
    side_panel::FilterButtonId id_;
    bool compact_ = false;
    Content *content_;
    FilterButtonLabel *label_;
};

// The 16 × 16 check box of the "Gang" chip (key "cumulative-course-checkbox"):
// brand blue with a white check mark (key "cumulative-course-checkmark")
// while checked, else an empty outlined box.
class CourseCheckbox : public QWidget {
    Q_OBJECT
public:
    explicit CourseCheckbox(QWidget *parent = nullptr);
    void setChecked(bool checked);
    bool checked() const { return checked_; }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool checked_ = false;
    QPointer<QWidget> mark_;
};

// Draws the check mark on a canvas of the size: one white stroke from
// (0.2, 0.5) through (0.42, 0.72) to (0.8, 0.28) of it, 2.6 wide, rounded.
void paintCourseCheckmark(QPainter &painter, const QSizeF &size);

// A 40 px outline chip of the cumulative list's sort row, the given width,
// its optional leading view and label on one line scaled down as a whole
// when they do not fit.
class SortChip : public ChromeButton {
    Q_OBJECT
public:
    explicit SortChip(QWidget *leading = nullptr, QWidget *parent = nullptr);
    void setChip(const QString &label, bool active, double width);
    QString text() const;
    // The factor the content is drawn at (1 when it fits).
    double contentScale() const;

private:
    class Content;
    Content *content_;
};

// The "−" and "+" of a selected cumulative row: 38 wide, row height − 4
// high, label size 18 on one line.
class PlusMinus : public ChromeButton {
    Q_OBJECT
public:
    PlusMinus(const QString &label, std::function<void()> onTap, std::function<void()> onLongPress,
              ChromeEmphasis emphasis, std::optional<QColor> foreground, double rowHeight, QWidget *parent = nullptr);
    static constexpr double buttonWidth = 38.0;
};

} // namespace orvento
