#pragma once

#include "core/config/cloud_connection.h"
#include "core/discovery/zrk_discovery.h"
#include "data/models/auxiliary_records.h"
#include "data/models/snapshot.h"

#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace orvento {

// The server list of the picker and the chosen server.
struct ServerChoice {
    std::vector<ZrkServerEndpoint> endpoints;
    std::optional<ZrkServerEndpoint> selected;
};

// The list after a search: the results keyed by instance id in the order
// first seen (a later duplicate replaces the record, keeps the place), the
// initial endpoint at the end when the search missed it; one result alone is
// chosen when nothing is; a chosen server is refreshed from the new record
// with its instance id, or kept as it is when the search did not list it.
ServerChoice mergeSearchResults(const std::vector<ZrkServerEndpoint> &results,
                                const std::optional<ZrkServerEndpoint> &initialEndpoint,
                                const std::optional<ZrkServerEndpoint> &selected);

// The list after a server was typed in: an earlier entry with its instance id
// goes, the typed one comes last and is chosen.
ServerChoice mergeManualEndpoint(const std::vector<ZrkServerEndpoint> &endpoints, const ZrkServerEndpoint &manual);

// The cloud entry of the picker.
namespace cloudEntry {
inline constexpr int tokenMaxLength = 16;
inline constexpr int profileMaxLength = 9;
inline constexpr const char *tokenError = "Keine Leerzeichen, Schrägstriche oder MQTT-Platzhalter erlaubt.";
// The error under the token field: none while it is empty or valid.
std::optional<QString> tokenErrorText(const QString &token);
// The profile id of the trimmed text: none when empty or no integer.
std::optional<std::int64_t> profileId(const QString &profile);
// A valid token and a profile that is empty or an integer of 0 or more.
bool isValid(const QString &token, const QString &profile);
// The connection "Weiter" passes on, none unless isValid.
std::optional<CloudConnection> connection(const QString &token, const QString &profile);
} // namespace cloudEntry

// Ports typed into the manual endpoint dialog.
namespace portEntry {
inline constexpr const char *rangeError = "Bitte einen Port von 1 bis 65535 eingeben.";
bool inRange(std::int64_t port);
// The port of the text: the default for a text that is no integer, the
// integer otherwise (also outside the range; see error).
std::int64_t value(const QString &text, int defaultPort);
// The field's error: an integer outside 1..65535.
std::optional<QString> error(const QString &text);
} // namespace portEntry

// The workstation number as typed on the keypad.
class WorkstationNumberEntry {
public:
    static constexpr int maxDigits = 3;

    // The prefilled number counts as selected: the next digit replaces it.
    explicit WorkstationNumberEntry(std::optional<int> initial = std::nullopt);

    const QString &digits() const { return digits_; }
    bool replaceSelection() const { return replaceSelection_; }
    // The number when the digits form one from 0 to 999.
    std::optional<int> workstationId() const;
    // What the display shows: the digits, or "–" for none.
    QString displayText() const;

    WorkstationNumberEntry typed(QChar digit) const;
    WorkstationNumberEntry backspace() const;
    WorkstationNumberEntry cleared() const;
    // A suggestion chosen: its number, shown as selected.
    static WorkstationNumberEntry chosen(std::int64_t workstationId);

private:
    QString digits_;
    bool replaceSelection_ = false;
};

// "WS 12 · Küche", or "WS 12" without a name.
QString suggestionLabel(const WorkstationSuggestion &suggestion);
// The index of the first suggestion with the number, if any.
std::optional<int> suggestionIndex(const std::vector<WorkstationSuggestion> &suggestions, std::optional<int> number);

// The result of a connection test.
namespace probeResult {
inline constexpr const char *missingNameHint = "Hinweis: Der Server kennt für diese Nummer keinen Namen. Nummer prüfen.";
bool hasName(const Snapshot &snapshot);
// The workstation's name, or "Arbeitsstation " + number.
QString title(const Snapshot &snapshot);
// "3 Bons · Sequenz 42 · Kassendatum 5.3.2025" (the date only when there is one).
QString summary(const Snapshot &snapshot);
} // namespace probeResult

inline constexpr const char *backendInactiveText =
    "Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini fehlt oder ZRK läuft nicht).";
inline constexpr const char *saveFailedText =
    "Die Verbindung konnte nicht sicher gespeichert werden. Bitte erneut versuchen.";

// The error box text of a failed connection test.
QString probeErrorText(std::exception_ptr error);

} // namespace orvento
