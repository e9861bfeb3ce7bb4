/*
 * Gives the set-up screens a common header bar, footer and exit question. The footer is measured
 * and placed by one function, so the height a screen reserves and the rows it then gets come from
 * the same wrapping.
 */
#include "presentation/screens/setup/setup_parts.h"

#include "core/async/task.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/assets.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/application_exit.h"
#include "presentation/widgets/chrome.h"

#include <QPainter>

namespace orvento::setup {

void paintHeader(QPainter &painter, const QRectF &rect, const QString &title)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect, brandBlue);
    const double pad = 16.0;
    const QRectF iconRect(rect.left() + pad, rect.top() + (rect.height() - 40.0) / 2.0, 40.0, 40.0);
    const QImage icon = Assets::image(QStringLiteral("assets/images/kavrel_icon.png"));
    if (!icon.isNull()) {
        painter.drawImage(iconRect, icon);
    }
    // The title starts here even if the icon could not be loaded: in a bar beginning at 0 that is
    // 16 + 40 + 14 = 70.
    const double left = iconRect.right() + 14.0;
    paintLine(painter, QRectF(left, rect.top(), std::max(0.0, rect.right() - left - pad), rect.height()), title,
              TextStyle().withSize(23).withWeight(700).withColor(Qt::white));
    painter.restore();
}

ChromeButton *footerButton(const QString &objectName, const QString &label, ChromeEmphasis emphasis, QWidget *parent)
{
    auto *button = new ChromeButton(parent);
    button->setObjectName(objectName);
    button->setLabel(label);
    button->setAccessibleName(label);
    button->setEmphasis(emphasis);
    button->setButtonHeight(footerButtonHeight);
    button->setFontSize(14);
    button->setMaxLines(1);
    button->setRadius(8);
    button->setPadding(QMarginsF(18, 0, 18, 0));
    return button;
}

int layoutFooter(const std::vector<QWidget *> &buttons, int width, int bottom, bool apply)
{
    std::vector<std::vector<QWidget *>> rows(1);
    const int room = std::max(0, width - 2 * footerPadding);
    int used = 0;
    for (QWidget *button : buttons) {
        // isHidden() is true only after an explicit hide; isVisible() would also be false as long
        // as the window is not shown, and the footer would be measured without its buttons.
        if (!button || button->isHidden()) {
            continue;
        }
        const int w = std::min(room, button->sizeHint().width());
        // With width 400 the room is 376: buttons of 150 use 150, then 308, and a third would need
        // 466. It opens a second row, and the height becomes 24 + 104 + 8 = 136.
        const int need = rows.back().empty() ? w : used + footerGap + w;
        if (!rows.back().empty() && need > room) {
            rows.emplace_back();
            used = w;
        } else {
            used = need;
        }
        rows.back().push_back(button);
    }
    const int rowCount = int(rows.size());
    const int height = 2 * footerPadding + rowCount * footerButtonHeight + (rowCount - 1) * footerGap;
    if (apply) {
        int top = bottom - height + footerPadding;
        for (const auto &row : rows) {
            int right = width - footerPadding;
            for (auto it = row.rbegin(); it != row.rend(); ++it) {
                const int w = std::min(room, (*it)->sizeHint().width());
                (*it)->setGeometry(right - w, top, w, footerButtonHeight);
                right -= w + footerGap;
            }
            top += footerButtonHeight + footerGap;
        }
    }
    return height;
}

void confirmExit(QWidget *context, const SetupServices &services)
{
    if (!services.scope || !services.window) {
        return;
    }
    // The window is kept by the task; the scope outlives every screen.
    auto window = services.window;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would die with the lambda object.
    auto run = [](QWidget *context, AppScope *scope, std::shared_ptr<DesktopWindow> window) -> Task<void> {
        co_await confirmApplicationExit(context, *scope, *window);
    };
    spawn(run(context, services.scope, std::move(window)), QStringLiteral("Beenden"));
}

} // namespace orvento::setup
