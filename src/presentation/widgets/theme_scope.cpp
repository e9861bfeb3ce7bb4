/*
 * Holds the theme for a widget subtree, handing it down as palette and font and answering lookups
 * that climb from a widget through its parents.
 */
#include "presentation/widgets/theme_scope.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvento {

ThemeScope::ThemeScope(AppTheme theme, QWidget *parent) : QWidget(parent), theme_(std::move(theme))
{
    setPalette(theme_.palette());
    setFont(theme_.defaultFont());
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
}

void ThemeScope::setTheme(AppTheme theme)
{
    if (theme == theme_) {
        return;
    }
    // Stored before setPalette, because descendants answer the palette change by looking the theme
    // up again.
    theme_ = std::move(theme);
    setPalette(theme_.palette());
    setFont(theme_.defaultFont());
    // Sizes may depend on the theme too (line height, fonts).
    for (QWidget *child : findChildren<QWidget *>()) {
        child->updateGeometry();
        child->update();
    }
    update();
    emit themeChanged();
}

const AppTheme &ThemeScope::appTheme(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *scope = qobject_cast<const ThemeScope *>(w)) {
            return scope->theme_;
        }
    }
    // Built once, on the first lookup without a scope, so the returned reference stays valid.
    static const AppTheme fallback = buildOrventoThemeData(Presentation::defaults());
    return fallback;
}

const OrventoTheme &ThemeScope::orventoTheme(const QWidget *widget) { return appTheme(widget).orvento; }

void ThemeScope::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme_.canvas);
}

void ThemeScope::setContent(QWidget *content)
{
    // Without this check the same widget would be deleted and then added again. content_ is a
    // QPointer, so content already destroyed elsewhere reads as null.
    if (content_ == content) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        layout()->addWidget(content_);
        content_->show();
    }
}

} // namespace orvento
