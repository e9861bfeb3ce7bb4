#pragma once

#include "presentation/state/graphical_side_dish_cache.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace orvento {

// A line's side-dish picture in place of its text row: "Bild wird geladen …"
// while it loads, a reload row when it failed, else the picture scaled to the
// width with a 30-wide toggle that reduces it to one line's height.
class GraphicalSideDishImage : public QWidget {
    Q_OBJECT
public:
    static constexpr double toggleWidth = 30.0;

    GraphicalSideDishImage(GraphicalSideDishCache &cache, const QString &lineId, QColor color,
                           QWidget *parent = nullptr);
    ~GraphicalSideDishImage() override;

    // Another line id shows the new line's picture at full height.
    void setLine(const QString &lineId, QColor color);
    const QString &lineId() const { return lineId_; }
    bool minimized() const { return minimized_; }
    void setMinimized(bool minimized);
    SideDishPicture::Phase phase() const;
    // The rectangle of the reload row or of the toggle, in the widget.
    QRectF reloadRect() const;
    QRectF toggleRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double minimizedHeight() const;
    QSizeF pictureSize(double width) const;
    void follow();
    void refresh();

    QPointer<GraphicalSideDishCache> cache_;
    QString lineId_;
    QColor color_;
    bool minimized_ = false;
    GraphicalSideDishCache::Hold hold_;
    QMetaObject::Connection changed_;
};

} // namespace orvento
