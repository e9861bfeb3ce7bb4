#pragma once

#include "presentation/theme/orvento_theme.h"
#include "presentation/view/chrome_values.h"
#include "presentation/view/icons.h"

#include <QMarginsF>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvento {

class InkRipple;

// The shared button of every screen, painted in the theme's colours
// (chromeButtonColors). It reacts only when it has a tap or long-press action;
// without one it is drawn at 45 % opacity and leaves touches to its parents.
class ChromeButton : public QWidget {
    Q_OBJECT
public:
    explicit ChromeButton(QWidget *parent = nullptr);
    ChromeButton(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    ~ChromeButton() override;

    void setLabel(std::optional<QString> label);
    void setIcon(std::optional<IconData> icon);
    // Shown in place of the icon (owned by the button).
    void setLeading(QWidget *leading);
    // Replaces icon and caption (owned by the button); it gets the caption's
    // font and colour as its defaults.
    void setChild(QWidget *child);
    void setOnTap(std::function<void()> onTap);
    void setOnLongPress(std::function<void()> onLongPress);
    void setSelected(bool selected);
    void setEmphasis(ChromeEmphasis emphasis);
    // Fixed sizes; an infinite width fills the width the parent gives.
    void setButtonHeight(std::optional<double> height);
    void setButtonWidth(std::optional<double> width);
    void setPadding(QMarginsF padding);
    void setTooltip(std::optional<QString> tooltip);
    void setFontSize(double size);
    void setIconSize(double size);
    void setMaxLines(int lines);
    void setTextAlign(std::optional<Qt::Alignment> align);
    void setRadius(double radius);
    void setForeground(std::optional<QColor> color);
    // The name announced for a button without caption or tooltip.
    void setSemanticLabel(std::optional<QString> label);

    const std::optional<QString> &label() const { return label_; }
    const std::optional<IconData> &icon() const { return icon_; }
    bool selected() const { return selected_; }
    ChromeEmphasis emphasis() const { return emphasis_; }
    const std::optional<QString> &tooltip() const { return tooltip_; }
    double fontSize() const { return fontSize_; }
    double iconSize() const { return iconSize_; }
    int maxLines() const { return maxLines_; }
    double radius() const { return radius_; }
    QMarginsF padding() const { return padding_; }
    QWidget *leading() const { return leading_; }
    QWidget *child() const { return child_; }

    // Whether it reacts: it has a tap or long-press action and was not
    // switched off itself (a button disabled only with its container keeps
    // its look).
    bool isActionable() const
    {
        return (bool(onTap_) || bool(onLongPress_)) && !testAttribute(Qt::WA_ForceDisabled);
    }
    // Its colours under the current theme.
    ChromeButtonColors colors() const;
    TextStyle captionStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintContent(QPainter &painter);
    void refresh();
    // Replaces the widget of one slot (the old one is deleted) and shows it inside.
    void adopt(QPointer<QWidget> &slot, QWidget *widget);
    void layoutContent();
    QSizeF contentSize() const;
    bool hasIconSlot() const { return leading_ || icon_; }
    double iconSlotWidth() const;

    std::optional<QString> label_;
    std::optional<IconData> icon_;
    QPointer<QWidget> leading_;
    QPointer<QWidget> child_;
    std::function<void()> onTap_;
    std::function<void()> onLongPress_;
    bool selected_ = false;
    ChromeEmphasis emphasis_ = ChromeEmphasis::outline;
    std::optional<double> height_;
    std::optional<double> width_;
    QMarginsF padding_{12, 0, 12, 0};
    std::optional<QString> tooltip_;
    double fontSize_ = 13;
    double iconSize_ = 18;
    int maxLines_ = 2;
    std::optional<Qt::Alignment> textAlign_;
    double radius_ = 8;
    std::optional<QColor> foreground_;
    std::optional<QString> semanticLabel_;
    std::unique_ptr<InkRipple> ripple_;
};

// A filled circle.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(QColor color, double size, QWidget *parent = nullptr);
    void setColor(QColor color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
    double size_;
};

// A pill-shaped outline button with a coloured dot before its label.
class StatusChip : public ChromeButton {
    Q_OBJECT
public:
    StatusChip(const QString &label, QColor color, std::function<void()> onTap, std::optional<QString> tooltip,
               double height, QWidget *parent = nullptr);
    StatusDot *dot() const { return dot_; }

private:
    StatusDot *dot_;
};

// A section caption: upper case, muted, bold, one line cut with "…".
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// A round outline button with an icon (the card's completion buttons).
class RingButton : public QWidget {
    Q_OBJECT
public:
    RingButton(IconData icon, QColor color, const QString &label, std::function<void()> onTap, double size,
               std::optional<double> iconSize = std::nullopt, bool tooltip = false, QWidget *parent = nullptr);
    ~RingButton() override;

    bool isActionable() const { return bool(onTap_); }
    double ringWidth() const { return orvento::ringWidth(size_); }
    double glyphSize() const { return ringIconSize(size_, iconSize_); }
    QColor color() const { return color_; }
    void setOnTap(std::function<void()> onTap);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void paintContent(QPainter &painter);

    IconData icon_;
    QColor color_;
    QString label_;
    std::function<void()> onTap_;
    double size_;
    std::optional<double> iconSize_;
    bool tooltip_;
    std::unique_ptr<InkRipple> ripple_;
};

// The style helpers of the chrome controls.
class Chrome {
public:
    static BoxDecoration softChip(QColor color, double radius = 6.0, bool strong = false)
    {
        return chrome::softChip(color, radius, strong);
    }
    static std::vector<BoxShadow> cardShadow(const OrventoColors &colors) { return chrome::cardShadow(colors); }
    static QColor inkFor(QColor background) { return chrome::inkFor(background); }
    static QColor sideDishBackground(QColor color, QColor base) { return chrome::sideDishBackground(color, base); }
    static TextStyle sectionLabel(const OrventoColors &colors) { return chrome::sectionLabel(colors); }
};

} // namespace orvento
