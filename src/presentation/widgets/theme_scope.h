#pragma once

#include "presentation/theme/app_theme.h"

#include <QPointer>
#include <QWidget>

namespace orvento {

// Holds the application theme for everything below it. Views look their
// theme up on every paint (appTheme(), orventoTheme()), so replacing it
// repaints the whole subtree in the new colours.
class ThemeScope : public QWidget {
    Q_OBJECT
public:
    explicit ThemeScope(AppTheme theme = buildOrventoThemeData(Presentation::defaults()), QWidget *parent = nullptr);

    const AppTheme &theme() const { return theme_; }
    // The one widget the scope holds at its full size (owned by the scope).
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    void setTheme(AppTheme theme);

    // The theme of the nearest scope above the widget (the widget itself
    // included), or the default presentation's theme when there is none.
    static const AppTheme &appTheme(const QWidget *widget);
    static const OrventoTheme &orventoTheme(const QWidget *widget);

signals:
    void themeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppTheme theme_;
    QPointer<QWidget> content_;
};

} // namespace orvento
