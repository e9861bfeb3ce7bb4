#pragma once

#include "presentation/theme/app_theme.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_style.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace orvento {

class ChromeButton;

// A range of text positions, start before end, or a caret (start == end).
struct TextSelection {
    int start = 0;
    int end = 0;
    bool operator==(const TextSelection &) const = default;
};

// The text and selection of a field, for code that edits it from outside (the
// on-screen keyboard, the time editor). setValue changes both in one step.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QString text = {}, QObject *parent = nullptr);

    QString text() const { return text_; }
    // None when the field has never had a caret.
    std::optional<TextSelection> selection() const { return selection_; }
    // Positions are held within the text; a reversed range is put in order.
    void setValue(QString text, std::optional<TextSelection> selection);
    void setText(QString text) { setValue(std::move(text), std::nullopt); }

signals:
    void changed();

private:
    QString text_;
    std::optional<TextSelection> selection_;
};

struct TextFieldOptions {
    std::optional<QString> label;
    std::optional<QString> helpText;
    std::optional<QString> errorText;
    int errorMaxLines = 2;
    std::optional<IconData> leadingIcon;
    std::optional<IconData> trailingIcon;
    std::function<void()> onTrailing;
    std::optional<QString> placeholder;
    Qt::Alignment alignment = Qt::AlignLeft;
    std::optional<TextStyle> font;
    // The text style made from the theme above the field, at each use (it
    // follows a theme change); goes before font.
    std::function<TextStyle(const AppTheme &theme)> fontFor;
    // 0: no limit. Holds for typing and pasting.
    int maxLength = 0;
    // The characters accepted; none: any. A paste with another character is refused.
    std::function<bool(QChar)> accepts;
    bool obscure = false;
    bool selectAllOnFocus = false;
    // More than one line: a multi-line field growing from minLines to maxLines.
    int minLines = 1;
    int maxLines = 1;
};

// A text field in the theme's input style: a one-line field, or a multi-line
// one when maxLines > 1, inside a painted outline with its label, help or
// error text, leading icon and trailing button. onChanged runs for every edit
// the user makes. It never asks for the system's on-screen keyboard.
class TextField : public QWidget {
    Q_OBJECT
public:
    TextField(TextController *controller, TextFieldOptions options, std::function<void(const QString &)> onChanged = {},
              QWidget *parent = nullptr);
    ~TextField() override;

    TextController *controller() const { return controller_; }
    const TextFieldOptions &options() const { return options_; }
    void setErrorText(std::optional<QString> error);
    // The editing widget: a QLineEdit or a QPlainTextEdit.
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return line_; }
    QPlainTextEdit *plainTextEdit() const { return plain_; }
    ChromeButton *trailingButton() const { return trailing_; }
    // The number of text lines the multi-line field shows now.
    int visibleLines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fromController();
    void fromEditor();
    void applyTheme();
    QRectF boxRect() const;
    double lineHeight() const;
    double boxHeight() const;
    double footerHeight() const;
    TextStyle textStyle() const;

    QPointer<TextController> controller_;
    TextFieldOptions options_;
    std::function<void(const QString &)> onChanged_;
    QLineEdit *line_ = nullptr;
    QPlainTextEdit *plain_ = nullptr;
    ChromeButton *trailing_ = nullptr;
    bool syncing_ = false;
};

} // namespace orvento
