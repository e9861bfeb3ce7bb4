#pragma once

#include "core/async/task.h"
#include "core/config/client_config.h"
#include "data/models/snapshot.h"
#include "presentation/screens/setup/setup_parts.h"
#include "presentation/screens/setup/workstation_suggestions.h"
#include "presentation/view/setup_rules.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace orvento {

class ChromeButton;
class DropDown;
class NumericKeypad;
class ProgressIndicator;
class ScrollView;
class SegmentedControl;
class StatusDot;

// The second set-up screen: the workstation number (keypad or the server's
// suggestions), the transport of a local server, the connection test and
// "Starten", which saves the tested configuration.
class WorkstationScreen : public QWidget {
    Q_OBJECT
public:
    WorkstationScreen(SetupServices services, ZrkServerEndpoint endpoint, std::optional<int> workstationId,
                      std::optional<CloudConnection> cloud, QWidget *parent = nullptr);
    ~WorkstationScreen() override;

    const WorkstationNumberEntry &number() const { return number_; }
    std::optional<int> workstationId() const { return number_.workstationId(); }
    TransportMode mode() const { return mode_; }
    bool probing() const { return probing_; }
    bool applying() const { return applying_; }
    const std::optional<QString> &error() const { return error_; }
    const std::optional<Snapshot> &snapshot() const { return snapshot_; }
    const std::optional<ClientConfig> &probedConfig() const { return probedConfig_; }
    const WorkstationSuggestionsLoader *suggestions() const { return suggestions_.get(); }
    QString serverLine() const;
    ChromeButton *button(const QString &objectName) const;
    DropDown *suggestionList() const { return dropDown_; }
    NumericKeypad *keypad() const { return keypad_; }
    SegmentedControl *transportChoice() const { return transport_; }
    // Where the error or result box is now, in this screen's coordinates
    // (empty while neither is shown).
    QRect outcomeRect() const;
    // The part of the screen between header and footer.
    QRect bodyViewport() const;

    // The actions of the keypad, the choices and the footer.
    void typeDigit(QChar digit);
    void backspace();
    void clearNumber();
    void chooseSuggestion(int index);
    void chooseMode(TransportMode mode);
    void reloadSuggestions();
    void probe();
    void apply();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Body;

    Task<void> runProbe(int workstationId);
    Task<void> runApply(ClientConfig config);
    void requestSuggestions();
    void refresh();
    void relayout();
    int footerHeight() const;
    int suggestionsHeight() const;
    std::vector<QWidget *> footerButtons() const;
    void revealOutcome();

    SetupServices services_;
    ZrkServerEndpoint endpoint_;
    std::optional<CloudConnection> cloud_;
    WorkstationNumberEntry number_;
    TransportMode mode_ = TransportMode::mqtt;
    std::shared_ptr<const ClientConfig> suggestionsConfig_;
    std::unique_ptr<WorkstationSuggestionsLoader> suggestions_;
    bool probing_ = false;
    bool applying_ = false;
    std::optional<QString> error_;
    std::optional<Snapshot> snapshot_;
    std::optional<ClientConfig> probedConfig_;
    // A new error or result waits to be scrolled into view.
    bool revealOutcome_ = false;

    ScrollView *scroll_;
    Body *body_;
    ProgressIndicator *loadingBar_;
    ChromeButton *reload_;
    DropDown *dropDown_;
    NumericKeypad *keypad_;
    SegmentedControl *transport_;
    StatusDot *resultDot_;
    ChromeButton *backButton_;
    ChromeButton *probeButton_;
    ChromeButton *startButton_;
    ChromeButton *quitButton_;
};

} // namespace orvento
