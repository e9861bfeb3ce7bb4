#pragma once

#include "presentation/screens/board/board_screen.h"

#include <QPointer>

#include <cstdint>

namespace orvento {

class AppScope;
class BonArea;

// The bon area in the board screen: feeds the area from each build of the
// screen and gives the reveal the cards' places and the scroll position.
// Rectangles and offsets are those of the arrangement's scrolled viewport.
class BoardBonArea final : public BonAreaPort {
public:
    explicit BoardBonArea(AppScope &scope);
    ~BoardBonArea() override;

    QWidget *widget() override;
    void show(const BonAreaInput &input) override;
    std::optional<QRectF> placedRect(const QString &bonId) const override;
    std::optional<BonScrollMetrics> scrollMetrics() const override;
    void jumpTo(double offset) override;
    void animateTo(double offset, Millis duration, Curve curve) override;

    BonArea *area() const;

private:
    QPointer<BonArea> area_;
    const BonCardHandlers *handlers_ = nullptr;
    std::uint64_t handlersGeneration_ = 0;
};

} // namespace orvento
