#pragma once

#include "core/async/completer.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "presentation/widgets/modal_layer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace orvento {

class WindowFrame;

// The transient message line at the bottom of the window: one line at a
// time, each shown for 4 s of the scheduler's time.
class MessageLine : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis duration{4000};

    MessageLine(Scheduler &scheduler, QWidget *parent = nullptr);

    // Hides the line shown now and shows the text.
    void show(const QString &text);
    void hideLine();
    bool isShowing() const { return !text_.isEmpty(); }
    QString text() const { return text_; }
    // The line's height at the current width.
    int lineHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Scheduler &scheduler_;
    QString text_;
    Timer timer_;
};

// The full pages: a root page and the pages pushed over it.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // The page at the bottom (owned); replaces the one before.
    void setRoot(QWidget *root);
    QWidget *root() const { return root_; }
    // Shows the page (owned) over the others; the task ends when the page is closed.
    Task<void> push(QWidget *page);
    // Closes a pushed page (on the next turn of the event loop).
    void close(QWidget *page);
    QWidget *top() const;
    int depth() const { return int(pages_.size()); }

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Page {
        QPointer<QWidget> widget;
        const QWidget *raw; // identity only, also once the widget is gone
        std::shared_ptr<Completer<void>> closed;
    };
    QPointer<QWidget> root_;
    std::vector<Page> pages_;
};

// The content of the window, bottom to top: the pages, the message line and
// the modal layer, all in this one container.
class WindowFrame : public QWidget {
    Q_OBJECT
public:
    explicit WindowFrame(Scheduler &scheduler, QWidget *parent = nullptr);
    ~WindowFrame() override;

    // The frame the widget lives in, if any.
    static WindowFrame *of(const QWidget *widget);

    Navigator &navigator() { return *navigator_; }
    ModalLayer &modals() { return *modals_; }
    MessageLine &messageLine() { return *messageLine_; }

    // Whether the page is the top page and no modal entry covers it.
    bool isTopmost(const QWidget *page) const;
    // Runs the callback after the window's next paint (on the next turn of
    // the event loop when nothing paints).
    void afterFrame(std::function<void()> callback);

signals:
    // Some page became or stopped being the topmost one.
    void topmostChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutLayers();

    Navigator *navigator_;
    MessageLine *messageLine_;
    ModalLayer *modals_;
    std::vector<std::function<void()>> afterFrame_;
};

} // namespace orvento
