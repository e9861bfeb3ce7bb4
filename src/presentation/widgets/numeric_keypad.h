#pragma once

#include "presentation/view/icons.h"
#include "presentation/widgets/animation_clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class InkRipple;

// One key of the keypad: a rounded box with a label or an icon. A tap calls
// its action once; its colour changes (pressed, released) take 200 ms.
class KeypadKey : public QWidget {
    Q_OBJECT
public:
    enum class Role { digit, function };

    KeypadKey(const QString &label, std::optional<IconData> icon, Role role, std::function<void()> action,
              QWidget *parent = nullptr);
    ~KeypadKey() override;

    Role role() const { return role_; }
    QString label() const { return label_; }
    bool isPressed() const { return pressed_; }
    // The fill as painted now, and where it is going.
    QColor fill() const { return fill_.value(); }
    QColor fillTarget() const { return fill_.target(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor restingFill() const;
    QColor pressedFill() const;
    void setPressed(bool pressed);

    QString label_;
    std::optional<IconData> icon_;
    Role role_;
    std::function<void()> action_;
    bool pressed_ = false;
    ColorTween fill_;
    std::unique_ptr<InkRipple> ripple_;
};

// The number pad of every number input: digits, "C", backspace and, when a
// comma action is given, ",". It keeps no value: each tap calls exactly one
// action, synchronously.
class NumericKeypad : public QWidget {
    Q_OBJECT
public:
    static constexpr double keyMargin = 3.0;

    NumericKeypad(std::function<void(const QString &digit)> onDigit, std::function<void()> onBackspace,
                  std::function<void()> onClear, std::function<void()> onComma, double keyHeight,
                  QWidget *parent = nullptr);

    double keyHeight() const { return keyHeight_; }
    int rowCount() const { return int(rows_.size()); }
    // The keys of a row, left to right.
    const std::vector<KeypadKey *> &row(int index) const { return rows_.at(std::size_t(index)); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<std::vector<KeypadKey *>> rows_;
    double keyHeight_;
};

} // namespace orvento
