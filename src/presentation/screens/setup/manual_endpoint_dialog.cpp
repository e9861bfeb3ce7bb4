/*
 * Lets the user type a server's host and two ports, and turns them into an endpoint. The form
 * keeps the texts in controllers and checks them in accept(), which the apply button calls; the
 * dialog closes with a result only if that succeeds, otherwise it stays open with the messages
 * under the ports. The form reserves room for such a message in advance through a hidden probe
 * field. An event filter on the two port inputs selects their whole text on focus, timed so that
 * the tap itself cannot undo it.
 */
#include "presentation/screens/setup/manual_endpoint_dialog.h"

#include "presentation/view/setup_rules.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/text_field.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QEvent>
#include <QPalette>

#include <algorithm>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace orvento {
namespace detail {

namespace {
// Filters single characters, not the number as a whole: "-5" or "1 2" can still be typed, and
// judging them is left to portEntry in accept(). QChar::isDigit also accepts decimal digits of
// other scripts.
bool isDigitOrSign(QChar c) { return c.isDigit() || c == u'-' || c == u' '; }
} // namespace

// Without an initial endpoint the host starts empty and both ports show their defaults.
ManualEndpointForm::ManualEndpointForm(const std::optional<ZrkServerEndpoint> &initial, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("manual-endpoint"));
    host_ = new TextController(initial ? initial->host() : QString(), this);
    mqtt_ = new TextController(QString::number(initial ? initial->mqttPort() : ZrkServerEndpoint::defaultMqttPort), this);
    http_ = new TextController(QString::number(initial ? initial->httpPort() : ZrkServerEndpoint::defaultHttpPort), this);

    TextFieldOptions host;
    host.label = QStringLiteral("Host oder IP-Adresse");
    hostField_ = new TextField(host_, host, {}, this);
    hostField_->setObjectName(QStringLiteral("host"));

    TextFieldOptions port;
    port.accepts = isDigitOrSign;
    port.label = QStringLiteral("MQTT-Port");
    // Each port callback clears the message of its own field; the other port keeps its message
    // until it is edited or accept() runs again.
    mqttField_ = new TextField(mqtt_, port, [this](const QString &) { mqttField_->setErrorText(std::nullopt); }, this);
    mqttField_->setObjectName(QStringLiteral("mqtt-port"));
    port.label = QStringLiteral("HTTP-Port");
    httpField_ = new TextField(http_, port, [this](const QString &) { httpField_->setErrorText(std::nullopt); }, this);
    httpField_->setObjectName(QStringLiteral("http-port"));
    // Never shown: it measures a port field with the range error, so that the
    // form keeps room for that text under the ports from the start (the
    // dialog does not grow once it is open).
    TextFieldOptions measure = port;
    measure.errorText = QString::fromUtf8(portEntry::rangeError);
    errorProbe_ = new TextField(new TextController(QString(), this), measure, {}, this);
    errorProbe_->hide();
    // Same width as a port field at full form width, so a message that wraps is measured with the
    // line breaks it will have later.
    errorProbe_->resize((formWidth - portGap) / 2, errorProbe_->height());
    // The labels on the outlines stand on the form's own background, the
    // dialog's colour.
    setAutoFillBackground(true);
    mqttField_->lineEdit()->installEventFilter(this);
    httpField_->lineEdit()->installEventFilter(this);
    // Focused when the dialog opens.
    QPointer<QLineEdit> edit(hostField_->lineEdit());
    // Waits for the event loop, since the form is not yet part of a shown dialog while the
    // constructor runs.
    QTimer::singleShot(0, this, [edit]() {
        if (edit) {
            edit->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Watches the two port inputs. FocusIn remembers the field and selects its text; the first mouse
// release after that selects once more and forgets the field. A second tap in the same field
// therefore leaves the caret where the user put it.
bool ManualEndpointForm::eventFilter(QObject *watched, QEvent *event)
{
    TextField *field = watched == mqttField_->lineEdit()   ? mqttField_
                       : watched == httpField_->lineEdit() ? httpField_
                                                           : nullptr;
    if (field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            selecting_ = field;
            selectPortLater(field);
            break;
        case QEvent::MouseButtonRelease:
            // The tap that gave the focus has ended: its press placed the
            // caret, and a small slide of the finger may have moved it.
            if (selecting_ == field) {
                selecting_ = nullptr;
                selectPortLater(field);
            }
            break;
        case QEvent::FocusOut:
            // Focus gone before the release: without the reset, a later release in this field
            // would be taken for the end of the tap that focused it.
            selecting_ = nullptr;
            break;
        default:
            break;
        }
    }
    // The filter only observes; the events still reach the line edit.
    return QWidget::eventFilter(watched, event);
}

void ManualEndpointForm::selectPortLater(TextField *field)
{
    // Once the event that gave the focus is handled, so that the tap has
    // placed its caret already; then typing replaces the prefilled port.
    QPointer<TextField> guard(field);
    QTimer::singleShot(0, this, [guard]() {
        // By the time the timer fires the focus may have moved on, and a field that lost it must
        // not be selected. A four-digit port gives the selection {0, 4}.
        if (guard && guard->lineEdit()->hasFocus()) {
            TextController *c = guard->controller();
            c->setValue(c->text(), TextSelection{0, int(c->text().size())});
        }
    });
}

// Returns the endpoint, or none if the host is blank or a port is rejected. A blank host ends the
// check before the ports are looked at, so their messages stay as they were.
std::optional<ZrkServerEndpoint> ManualEndpointForm::accept()
{
    const QString host = host_->text().trimmed();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> mqttError = portEntry::error(mqtt_->text());
    const std::optional<QString> httpError = portEntry::error(http_->text());
    // Both results are set before returning, so two wrong ports show both messages at once. An
    // empty result removes an old message.
    mqttField_->setErrorText(mqttError);
    httpField_->setErrorText(httpError);
    // A message can change the height hints while the form keeps its size, in which case Qt sends
    // no resize event. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    if (mqttError || httpError) {
        return std::nullopt;
    }
    // The HTTP port goes before the MQTT port here, the reverse of their order on screen; both are
    // ints, so the compiler would not notice a swap.
    return ZrkServerEndpoint::manual(host, int(portEntry::value(http_->text(), ZrkServerEndpoint::defaultHttpPort)),
                                     int(portEntry::value(mqtt_->text(), ZrkServerEndpoint::defaultMqttPort)));
}

// The probe carries the range error all the time, so the row is at least as high as a field with
// that message and does not jump when it appears.
int ManualEndpointForm::portRowHeight() const
{
    return std::max({mqttField_->sizeHint().height(), httpField_->sizeHint().height(),
                     errorProbe_->sizeHint().height()});
}

QSize ManualEndpointForm::sizeHint() const
{
    return QSize(formWidth, hostField_->sizeHint().height() + rowGap + portRowHeight());
}

void ManualEndpointForm::resizeEvent(QResizeEvent *)
{
    // The dialog's scroll view gives its content the room of its scrollbar
    // too; the fields keep that strip free, so they end where the actions end.
    const int w = std::max(0, std::min(width(), formWidth + DialogFrame::thumbRoom) - DialogFrame::thumbRoom);
    const int half = (w - portGap) / 2;
    // Has to come before portRowHeight(), as the probe's height can depend on the width at which
    // its message wraps.
    errorProbe_->resize(half, errorProbe_->height());
    const int hostHeight = hostField_->sizeHint().height();
    hostField_->setGeometry(0, 0, w, hostHeight);
    const int ports = portRowHeight();
    mqttField_->setGeometry(0, hostHeight + rowGap, half, ports);
    // Placed from the right edge, so the pixel lost when w - portGap is odd goes into the gap and
    // the field still ends flush with the host field.
    httpField_->setGeometry(w - half, hostHeight + rowGap, half, ports);
}

// The builder creates the form without a parent, so its surroundings are not known in the
// constructor; on show it sits in its dialog and can take that theme's background. The colour is
// used by the automatic background fill.
void ManualEndpointForm::showEvent(QShowEvent *event)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeScope::appTheme(this).dialog.background);
    setPalette(palette);
    QWidget::showEvent(event);
}

} // namespace detail

// The result is none when cancelled, and also at once when there is no context or no window frame
// for it.
Task<std::optional<ZrkServerEndpoint>> manualEndpointDialog(QWidget *context, std::optional<ZrkServerEndpoint> initial)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return std::nullopt;
    }
    ModalBuilder<ZrkServerEndpoint> build = [initial](ModalClose<ZrkServerEndpoint> close) -> QWidget * {
        auto *form = new detail::ManualEndpointForm(initial);
        // The apply button holds its callback apart from the form, so it checks this pointer
        // instead of relying on the order in which the two are destroyed.
        QPointer<detail::ManualEndpointForm> guard(form);
        std::vector<QWidget *> actions;
        auto *cancel = new FormButton(FormButton::Kind::outlined, QStringLiteral("Abbrechen"), [close] { close(std::nullopt); });
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setAccessibleName(QStringLiteral("Abbrechen"));
        auto *apply = new FormButton(FormButton::Kind::filled, QStringLiteral("Übernehmen"), [guard, close] {
            if (!guard) {
                return;
            }
            // If accept() returns none nothing is closed, and the user can correct the input.
            if (std::optional<ZrkServerEndpoint> endpoint = guard->accept()) {
                close(std::move(endpoint));
            }
        });
        apply->setObjectName(QStringLiteral("apply"));
        apply->setAccessibleName(QStringLiteral("Übernehmen"));
        actions.push_back(cancel);
        actions.push_back(apply);
        return new DialogFrame(QStringLiteral("Server manuell eingeben"), form, std::move(actions));
    };
    co_return co_await frame->modals().showDialog<ZrkServerEndpoint>(context, std::move(build));
}

} // namespace orvento
