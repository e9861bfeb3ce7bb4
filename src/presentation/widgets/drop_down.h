#pragma once

#include "core/async/task.h"
#include "presentation/view/text_style.h"

#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class ModalLayer;

// A compact drop-down of our own: the chosen entry on one line, cut with
// "…", and an arrow at the right edge. A tap opens the list of entries as a
// popup in the window's modal layer, under the box or, where there is no
// room under it, above it; the chosen entry is marked in the list. Choosing
// an entry closes the list and then calls the change action with its index
// (also when it is the chosen one already); dismissing the list (a tap
// beside it, Escape) calls nothing. The box draws no frame of its own: the
// place that holds it frames it.
//
// Without a change action, or without entries, the drop-down is drawn muted
// and opens nothing. It needs a WindowFrame above it to open its list.
// Entries are plain text (server text is never read as markup).
class DropDown : public QWidget {
    Q_OBJECT
public:
    // Height of one row of the open list.
    static constexpr int listRowHeight = 44;

    explicit DropDown(QWidget *parent = nullptr);
    ~DropDown() override;

    void setEntries(QStringList entries);
    const QStringList &entries() const { return entries_; }
    // An index outside the entries chooses none.
    void setSelectedIndex(std::optional<int> index);
    std::optional<int> selectedIndex() const { return selected_; }
    // Shown muted while no entry is chosen.
    void setHint(QString hint);
    void setOnChanged(std::function<void(int index)> onChanged);
    // The text size (logical pixels, 14 unless set); the family is the theme's.
    void setTextSize(double size);
    // How far the frame that holds the box reaches beyond it on each side;
    // the open list lines up with that frame and is at least as wide.
    void setFrameMargins(QMargins margins);

    // Whether the list is open.
    bool isOpen() const { return bool(list_); }
    // The open list (none while closed), in the modal layer.
    QWidget *list() const { return list_; }
    // Opens the list, as a tap does; nothing while it is open already, or
    // without entries, change action or window frame.
    void open();
    bool isActionable() const { return bool(onChanged_) && !entries_.isEmpty(); }

    // The text style of the box and its list under the widget's theme.
    TextStyle textStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Task<void> showList(ModalLayer &layer);

    QStringList entries_;
    std::optional<int> selected_;
    QString hint_;
    std::function<void(int)> onChanged_;
    double textSize_ = 14.0;
    QMargins frameMargins_;
    QPointer<QWidget> list_;
};

} // namespace orvento
