#pragma once

#include "core/async/task.h"
#include "presentation/view/table_filter_text.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class ChromeButton;

// The input of the table-number popup: the heading "Tischnummer", the field
// (key "table-filter-input", starting as "0", wholly selected), its own
// keypad, "Filter löschen" and "OK". It reports the number it closes with.
class TableFilterInput : public QWidget {
    Q_OBJECT
public:
    explicit TableFilterInput(std::function<void(double)> close, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    TableFilterText state() const;
    QSize sizeHint() const override;

    void insert(const QString &text);
    void backspace();
    void confirm();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(const TableFilterText &state);
    void layoutChildren();

    std::function<void(double)> close_;
    QLineEdit *field_;
    std::vector<ChromeButton *> keys_;
    ChromeButton *clear_;
    ChromeButton *ok_;
};

// Opens the table-number popup 4 px under the button, 300 wide. Gives the
// number entered (above 0), 0.0 for "Filter löschen", none when dismissed.
Task<std::optional<double>> showTableFilterPopup(QWidget *button);

} // namespace orvento
