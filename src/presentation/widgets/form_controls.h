#pragma once

#include "presentation/theme/app_theme.h"
#include "presentation/view/icons.h"
#include "presentation/widgets/key_control.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class Animation;
class InkRipple;
class ScrollView;

// A button in one of the theme's three styles. Without an action, or while
// disabled, it shows the style's disabled colours and takes no input. It takes
// keyboard focus; Enter and Space press it.
class FormButton : public KeyControl {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text };

    FormButton(Kind kind, const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
    ~FormButton() override;

    void setLabel(const QString &label);
    void setIcon(std::optional<IconData> icon);
    void setOnPressed(std::function<void()> onPressed);
    void setButtonHeight(double height);

    Kind kind() const { return kind_; }
    QString label() const { return label_; }
    bool isActive() const { return isEnabled() && bool(onPressed_); }
    // The style's colours for the current state.
    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void activate() override { press(); }
    void enabledChanged() override { refresh(); }

private:
    const ButtonThemeData &style() const;
    void refresh();
    void press();

    Kind kind_;
    QString label_;
    std::optional<IconData> icon_;
    std::function<void()> onPressed_;
    double height_ = 40.0;
    std::unique_ptr<InkRipple> ripple_;
};

// A single choice among two or more segments side by side. A tap on a
// segment selects it and reports its index; the arrow keys move the choice.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString label;
        std::optional<IconData> icon;
    };

    SegmentedControl(std::vector<Segment> segments, int selected, std::function<void(int index)> onChanged,
                     QWidget *parent = nullptr);

    int selected() const { return selected_; }
    void setSelected(int index);
    int segmentCount() const { return int(segments_.size()); }
    // The segment's rectangle in the control.
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void choose(int index);

    std::vector<Segment> segments_;
    int selected_;
    std::function<void(int)> onChanged_;
};

// The frame of the small dialogs: a title, the content (scrolling when the
// window leaves too little height) and the actions at the right.
class DialogFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 24;
    static constexpr int titleGap = 16;
    static constexpr int actionGap = 8;
    static constexpr int actionHeight = 40;
    static constexpr int thumbRoom = 12;

    // Takes the content and the actions (left to right).
    DialogFrame(const QString &title, QWidget *content, std::vector<QWidget *> actions, QWidget *parent = nullptr);

    QString title() const { return title_; }
    ScrollView *scroll() const { return scroll_; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double titleHeight() const;

    QString title_;
    QWidget *content_;
    ScrollView *scroll_;
    std::vector<QWidget *> actions_;
};

// A chip: a choice chip (one of a group, selected shown filled) or a filter
// chip (on or off, with a check mark while on). A tap reports the new state.
class Chip : public KeyControl {
    Q_OBJECT
public:
    enum class Kind { choice, filter };

    Chip(Kind kind, const QString &label, bool selected, std::function<void(bool selected)> onChanged,
         QWidget *parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void activate() override { toggle(); }

private:
    void toggle();

    Kind kind_;
    QString label_;
    bool selected_;
    std::function<void(bool)> onChanged_;
};

// A check box with an optional label; a tap on the label toggles it too.
class CheckBox : public KeyControl {
    Q_OBJECT
public:
    static constexpr int boxSize = 18;
    // The box's distance from the control's left edge.
    static constexpr int boxInset = 6;

    CheckBox(bool checked, std::function<void(bool checked)> onChanged, std::optional<QString> label = std::nullopt,
             QWidget *parent = nullptr);

    bool checked() const { return checked_; }
    void setChecked(bool checked);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void activate() override { toggle(); }

private:
    void toggle();

    bool checked_;
    std::function<void(bool)> onChanged_;
    std::optional<QString> label_;
};

// A progress indicator, circular or a thin line: a share from 0 to 1, or
// none for work of unknown length (a turning arc, a running bar on the frame clock).
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Kind { circular, linear };

    explicit ProgressIndicator(Kind kind, std::optional<double> value = std::nullopt, QWidget *parent = nullptr);
    ~ProgressIndicator() override;

    void setValue(std::optional<double> value);
    std::optional<double> value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTicking();

    Kind kind_;
    std::optional<double> value_;
    std::unique_ptr<Animation> spin_;
};

} // namespace orvento
