#pragma once

#include "core/async/task.h"
#include "core/discovery/zrk_discovery.h"

#include <QWidget>

#include <optional>

namespace orvento {

class TextController;
class TextField;

// "Server manuell eingeben": host and the two ports of a server the search
// does not find. Completes with the typed-in server, or none for
// "Abbrechen" and a dismissal. A port outside 1..65535 keeps the dialog open
// with the field's error.
Task<std::optional<ZrkServerEndpoint>> manualEndpointDialog(QWidget *context,
                                                            std::optional<ZrkServerEndpoint> initial);

namespace detail {

// The dialog's form, 380 wide.
class ManualEndpointForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 380;
    static constexpr int portGap = 8;
    static constexpr int rowGap = 12;

    explicit ManualEndpointForm(const std::optional<ZrkServerEndpoint> &initial, QWidget *parent = nullptr);

    TextField *hostField() const { return hostField_; }
    TextField *mqttField() const { return mqttField_; }
    TextField *httpField() const { return httpField_; }
    // The endpoint of the form; none (with the fields' errors shown) when
    // the host is empty or a port is out of range.
    std::optional<ZrkServerEndpoint> accept();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectPortLater(TextField *field);
    int portRowHeight() const;

    TextController *host_;
    TextController *mqtt_;
    TextController *http_;
    TextField *hostField_;
    TextField *mqttField_;
    TextField *httpField_;
    TextField *errorProbe_;
    // The port field whose focusing tap has not ended yet.
    TextField *selecting_ = nullptr;
};

} // namespace detail

} // namespace orvento
