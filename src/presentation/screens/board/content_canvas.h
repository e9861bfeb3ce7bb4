#pragma once

#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvento {

// The scrolled content of a bon arrangement: a widget as large as the
// placement's content, whole pixels rounded up, told to its scroll view
// through its size hint.
class ContentCanvas : public QWidget {
public:
    using QWidget::QWidget;

    void setContentSize(QSizeF size)
    {
        const QSize rounded(int(std::ceil(std::max(size.width(), 0.0))), int(std::ceil(std::max(size.height(), 0.0))));
        if (rounded != size_) {
            size_ = rounded;
            updateGeometry();
        }
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

} // namespace orvento
