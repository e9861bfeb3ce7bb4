#pragma once

#include "core/async/completer.h"
#include "core/async/task.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// Where a popup opens: a rectangle in the layer's coordinates, measured
// again on every layout while its widget lives; once the widget is gone the
// last measured rectangle stays.
class PopupAnchor {
public:
    explicit PopupAnchor(QRectF rect) : rect_(rect) {}
    // The widget's rectangle, or what the function measures of it.
    explicit PopupAnchor(QWidget *widget, std::function<QRectF(const QWidget *widget, const QWidget *layer)> measure = {});
    // The line `gap` pixels under the widget's bottom edge, as wide as it.
    static PopupAnchor below(QWidget *widget, double gap);

    QWidget *widget() const { return widget_; }
    // Measures again when the widget lives; the last rectangle otherwise.
    QRectF resolve(const QWidget *layer);

private:
    QRectF rect_;
    QPointer<QWidget> widget_;
    std::function<QRectF(const QWidget *, const QWidget *)> measure_;
};

// Closes a modal entry with a result (none: dismissed).
template <typename T>
using ModalClose = std::function<void(std::optional<T>)>;
// Makes the content of an entry, given the function that closes it.
template <typename T>
using ModalBuilder = std::function<QWidget *(ModalClose<T> close)>;

// The entries above the pages: dialogs, sheets and popups, each awaited as a
// task, never through a nested event loop. A tap on the backdrop, Escape or
// the back key dismiss the top entry with none; the result reaches the caller
// through the event loop, after the handler that chose it has returned; an
// entry whose owner is destroyed closes with none. Focus moves into the top
// entry and back when it closes.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    enum class Kind { dialog, sheet, popup };

    // A dialog's content may name the least distance it keeps to the window's
    // edges in this property (a QMargins); 24 px on every side otherwise. A
    // content with a focus proxy gets the focus through it when it opens.
    static constexpr const char *dialogInsetsProperty = "orventoDialogInsets";

    explicit ModalLayer(QWidget *parent = nullptr);
    ~ModalLayer() override;

    template <typename T>
    Task<std::optional<T>> showDialog(QWidget *owner, ModalBuilder<T> build)
    {
        return showEntry<T>(Kind::dialog, owner, std::nullopt, std::move(build));
    }
    template <typename T>
    Task<std::optional<T>> showSheet(QWidget *owner, ModalBuilder<T> build)
    {
        return showEntry<T>(Kind::sheet, owner, std::nullopt, std::move(build));
    }
    template <typename T>
    Task<std::optional<T>> showPopup(QWidget *owner, PopupAnchor anchor, ModalBuilder<T> build)
    {
        return showEntry<T>(Kind::popup, owner, std::move(anchor), std::move(build));
    }

    int entryCount() const;
    bool isEmpty() const { return entryCount() == 0; }
    // The content of the top entry, if any.
    QWidget *topContent() const;
    // The content's rectangle in the layer.
    QRect contentGeometry(const QWidget *content) const;
    // Dismisses the top entry with none.
    void dismissTop();

signals:
    void entriesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Entry;
    friend class Entry;

    template <typename T>
    Task<std::optional<T>> showEntry(Kind kind, QWidget *owner, std::optional<PopupAnchor> anchor, ModalBuilder<T> build)
    {
        auto completer = std::make_shared<Completer<std::optional<T>>>();
        const int id = open(kind, owner, std::move(anchor), [completer] { completer->complete(std::nullopt); });
        QPointer<ModalLayer> self(this);
        QWidget *content = build([self, id, completer](std::optional<T> result) {
            if (self) {
                self->close(id, [completer, result] { completer->complete(result); });
            }
        });
        setContent(id, content);
        co_return co_await completer->future();
    }

    int open(Kind kind, QWidget *owner, std::optional<PopupAnchor> anchor, std::function<void()> dismissed);
    void setContent(int id, QWidget *content);
    // Takes the entry away at once and delivers its result on the next turn;
    // nothing when it has closed already.
    void close(int id, std::function<void()> deliver);
    Entry *find(int id) const;
    void relayout();
    void watchAnchor(QWidget *widget);

    std::vector<Entry *> entries_;
    int nextId_ = 1;
};

} // namespace orvento
