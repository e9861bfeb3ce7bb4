#pragma once

#include "core/async/task.h"
#include "presentation/view/message_dialog_layout.h"
#include "presentation/view/quantity_entry.h"
#include "presentation/widgets/key_control.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvento {

class FormButton;
class NumericKeypad;
class ScrollView;
class SegmentedControl;

// Asks a yes/no question in the window of the calling widget: true only for
// "Ja"; "Nein", a tap outside and Escape answer false. "Nein" has the focus.
Task<bool> confirmDialog(QWidget *context, QString title, QString message);

// Shows a notice with "OK" (focused); returns when it closes, by "OK", a tap
// outside or Escape.
Task<void> infoDialog(QWidget *context, QString title, QString message);

struct QuantityDialogOptions {
    bool allowDecimal = true;
    // When given, a button with this label closes the dialog with the disable result.
    std::optional<QString> disableLabel;
    std::optional<double> initialQuantity;
    // Offers the choice between "Zusätzlich" and "Gesamt" and puts it into the result.
    bool withMode = false;
};

// Asks for a quantity on the keypad, within 0 and |max| (negative results for
// a negative max); none for "Abbrechen" or a dismissal.
Task<std::optional<QuantityInput>> quantityDialog(QWidget *context, QString title, double max,
                                                  QuantityDialogOptions options = {});

namespace detail {

// A button of the message dialog: filled orange with a white label while it
// holds the keyboard focus, outlined otherwise. Enter and Space press it.
class MessageButton : public KeyControl {
    Q_OBJECT
public:
    MessageButton(const QString &label, std::function<void()> onPressed, bool autofocus, QWidget *parent = nullptr);

    QString label() const { return label_; }
    bool autofocus() const { return autofocus_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void activate() override { press(); }

private:
    void press();

    QString label_;
    std::function<void()> onPressed_;
    bool autofocus_;
};

// The message's text, wrapped to the width it is given; as tall as its lines.
class MessageText : public QWidget {
    Q_OBJECT
public:
    explicit MessageText(const QString &message, QWidget *parent = nullptr);
    void setWrapWidth(int width);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString message_;
    int wrapWidth_ = 0;
    double height_ = 0.0;
};

// The one dialog of questions and notices: the title bar, the information
// mark, the scrolling message and the buttons at the right.
class MessageDialog : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> onPressed;
        bool autofocus = false;
    };

    MessageDialog(const QString &title, const QString &message, std::vector<Action> actions,
                  QWidget *parent = nullptr);

    QString title() const { return title_; }
    const std::vector<MessageButton *> &buttons() const { return buttons_; }
    ScrollView *messageView() const { return scroll_; }
    MessageDialogLayout currentLayout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString title_;
    MessageText *text_;
    ScrollView *scroll_;
    std::vector<MessageButton *> buttons_;
};

// The quantity display: the typed text right-aligned in a bordered box,
// highlighted while it is a proposal.
class QuantityDisplay : public QWidget {
    Q_OBJECT
public:
    explicit QuantityDisplay(QWidget *parent = nullptr);
    void setEntry(const QuantityEntry &entry);
    QString text() const { return text_; }
    bool highlighted() const { return fresh_; }
    QSize sizeHint() const override { return QSize(320, 52); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_ = QStringLiteral("0");
    bool fresh_ = false;
};

// The quantity dialog's content: the mode choice, the hint, the display and
// the keypad, 320 px wide; it keeps the entry and enables "OK".
class QuantityPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 320;
    static constexpr double keyHeight = 58.0;

    QuantityPanel(double max, const QuantityDialogOptions &options, QWidget *parent = nullptr);

    const QuantityEntry &entry() const { return entry_; }
    QuantityDisplay *display() const { return display_; }
    NumericKeypad *keypad() const { return keypad_; }
    SegmentedControl *modeChoice() const { return modeChoice_; }
    QString hint() const { return hint_; }
    // Set by the dialog: the "OK" button this panel enables.
    void setOkButton(FormButton *ok);
    std::optional<QuantityInput> result() const { return entry_.confirm(max_, withMode_); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(QuantityEntry next);
    int hintHeight() const;

    double max_;
    bool withMode_;
    QuantityEntry entry_;
    QString hint_;
    SegmentedControl *modeChoice_ = nullptr;
    QuantityDisplay *display_;
    NumericKeypad *keypad_;
    FormButton *ok_ = nullptr;
};

} // namespace detail

} // namespace orvento
