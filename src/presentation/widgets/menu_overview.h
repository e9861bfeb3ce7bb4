#pragma once

#include "data/models/presentation.h"
#include "data/models/snapshot.h"

#include <QWidget>

#include <functional>

namespace orvento {

class SectionHeader;

// The menu-article section of the side panel: its caption "Menüartikel ·
// offen / abgerufen" and, while expanded, the table of open and called
// quantities with the optional average preparation time below it. As high
// as its content (sizeHint).
class MenuOverview : public QWidget {
    Q_OBJECT
public:
    static constexpr double headingHeight = 24.0;
    static constexpr double rowHeight = 28.0;
    static constexpr double averageGap = 8.0;

    MenuOverview(std::function<void()> onToggle, QWidget *parent = nullptr);

    void setData(const Overview &overview, const Presentation &presentation, bool expanded);
    bool expanded() const { return expanded_; }
    SectionHeader *header() const { return header_; }
    // The width of each number column at the current width.
    double numberColumnWidth() const;
    // The average line, empty when not shown.
    QString averageText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double averageLineHeight() const;

    SectionHeader *header_;
    Overview overview_;
    bool showAverage_ = false;
    bool expanded_ = true;
};

} // namespace orvento
