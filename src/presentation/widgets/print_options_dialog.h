#pragma once

#include "core/async/task.h"
#include "data/models/presentation.h"
#include "presentation/view/print_choices.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvento {

class ChromeButton;
class ScrollView;

// Asks, in the window of the calling widget, how a completed bon's receipt
// is printed: the print choices (the two that keep the bon only with their
// presentation keys) and "Kein Ausdruck". Gives the choice, or none for
// "Abbrechen", a tap outside or Escape, and at once when the context has no
// window frame. Of the presentation only the two keys are read.
Task<std::optional<PrintChoice>> printOptionsDialog(QWidget *context, Presentation presentation);

namespace detail {

// One print choice's caption on its button: the two-line text and under it
// the note, both centred.
class PrintOptionCaption : public QWidget {
    Q_OBJECT
public:
    PrintOptionCaption(QString text, QString note, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QString note_;
};

// The dialog's column: the heading, the choices, "Kein Ausdruck" and
// "Abbrechen", 430 px wide with 18 px around.
class PrintOptionsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 430;
    static constexpr int padding = 18;
    static constexpr int optionHeight = 68;
    static constexpr int optionGap = 8;
    static constexpr int finalHeight = 62;
    static constexpr int noPrintGap = 16;
    static constexpr int headingGap = 14;

    PrintOptionsPanel(const Presentation &presentation, std::function<void(std::optional<PrintChoice>)> close,
                      QWidget *parent = nullptr);

    // The choices top to bottom, then "Kein Ausdruck" and "Abbrechen".
    const std::vector<ChromeButton *> &buttons() const { return buttons_; }
    // The heading's rectangle in the panel.
    QRectF headingRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int headingHeight() const;
    int buttonHeight(const ChromeButton *button) const;

    std::vector<ChromeButton *> buttons_;
};

// The dialog itself: the surface with its rounded border and the column
// scrolling inside it when the window leaves too little height.
class PrintOptionsFrame : public QWidget {
    Q_OBJECT
public:
    explicit PrintOptionsFrame(PrintOptionsPanel *panel, QWidget *parent = nullptr);
    PrintOptionsPanel *panel() const { return panel_; }
    ScrollView *scroll() const { return scroll_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PrintOptionsPanel *panel_;
    ScrollView *scroll_;
};

} // namespace detail

} // namespace orvento
