#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace orvento {

// Paints the striped ring of a called course over the rectangle: 3 px wide,
// the whole area when it is 6 px or less high or wide. A pixel (x, y) is the
// colour when (x + y) mod 14 is below 7, white otherwise.
void paintCourseCallFrame(QPainter &painter, const QRectF &rect, QColor color);

// The lines of one called course stacked full width with 3 px on either
// side, the striped ring in front of them. A frame that follows another one
// starts 2 px lower.
class CourseCallFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 3;
    static constexpr int followGap = 2;

    explicit CourseCallFrame(QWidget *parent = nullptr);

    // The line widgets, in order (owned by the frame). Former children that
    // are not in the list are deleted, unless they were given another parent.
    void setChildren(std::vector<QWidget *> children);
    const std::vector<QPointer<QWidget>> &children() const { return children_; }
    void setFollowsFrame(bool followsFrame);
    bool followsFrame() const { return followsFrame_; }
    void setColor(QColor color);
    QColor color() const { return color_; }
    // How often the stripes were painted (a rebuild with the same colour does not repaint).
    int paintCount() const { return paintCount_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Stripes;
    void relayout();

    std::vector<QPointer<QWidget>> children_;
    bool followsFrame_ = false;
    QColor color_;
    Stripes *stripes_;
    int paintCount_ = 0;
};

// The "Abruf" mark with an optional timer below it, right-aligned, scaled
// down to fit and aligned to the right of its space.
class CourseCallBadge : public QWidget {
    Q_OBJECT
public:
    explicit CourseCallBadge(std::optional<QString> timeText = std::nullopt, QWidget *parent = nullptr);

    void setTimeText(std::optional<QString> timeText);
    const std::optional<QString> &timeText() const { return timeText_; }
    // The badge's natural size.
    QSizeF naturalSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> timeText_;
};

} // namespace orvento
