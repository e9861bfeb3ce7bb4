#pragma once

#include "presentation/view/line_tile_model.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

// The surface of every chip in a line row: the decoration's fill
// (transparent without one), the colour of its border as a 1-pixel outline
// (none without a border), corner radius 6; the painter is left clipped to it.
void paintChipMaterial(QPainter &painter, const QRectF &rect, const std::optional<BoxDecoration> &decoration);

// A horizontal drag that starts on the widget is taken by it and does
// nothing, so it does not move what lies below.
void swallowHorizontalDrags(QWidget *widget);

// The quantity chip at the start of a row: 42 wide, the text scaled down to
// fit, a tap, a long press and a short swipe to the left or downwards.
class QuantityBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr double chipWidth = 42.0;
    static constexpr double swipeDistance = 10.0;

    explicit QuantityBadge(QWidget *parent = nullptr);

    // text, fontSize, selected, color, semanticLabel, letterSpacing of the model.
    void setModel(const QuantityBadgeModel &model);
    void setOnTap(std::function<void()> onTap);
    void setOnLongPress(std::function<void()> onLongPress);
    void setOnDecrement(std::function<void()> onDecrement);

    const QuantityBadgeModel &model() const { return model_; }
    bool selected() const { return model_.selected; }
    // The chip's height: the larger of line height − 4 and 1.5 × font size + 2.
    double chipHeight() const;
    // The accumulated offset of the running (or last) drag.
    QPointF dragOffset() const { return offset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateGestures();
    void dragEnded();

    QuantityBadgeModel model_;
    std::function<void()> onTap_;
    std::function<void()> onLongPress_;
    std::function<void()> onDecrement_;
    QPointF offset_;
};

// A small chip button of a row: a bold text or an icon centred in its width.
class ActionButton : public QWidget {
    Q_OBJECT
public:
    explicit ActionButton(QWidget *parent = nullptr);

    void setModel(const ActionButtonModel &model);
    void setOnTap(std::function<void()> onTap);
    const ActionButtonModel &model() const { return model_; }
    // max(line height − 4, minHeight).
    double buttonHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ActionButtonModel model_;
    std::function<void()> onTap_;
};

// A white bold text of size 14 on a green box with corner radius 4.
class SmallBadge : public QWidget {
    Q_OBJECT
public:
    explicit SmallBadge(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// The round orange "i" after a description that opens the article info.
class InfoButton : public QWidget {
    Q_OBJECT
public:
    explicit InfoButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> onTap_;
};

} // namespace orvento
