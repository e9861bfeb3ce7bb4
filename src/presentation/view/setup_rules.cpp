/*
 * Holds the decisions behind the setup screens: merging found servers, checking cloud, port and
 * workstation input, and wording the outcome of a probe. Most of it is free functions without
 * state, which parse the text again on each call. WorkstationNumberEntry is the exception: it
 * carries the typed digits and whether the next key replaces them, and its key methods return a
 * changed copy.
 */
#include "presentation/view/setup_rules.h"

#include "core/errors.h"
#include "data/transport/orvento_transport.h"

#include <QHash>

namespace orvento {

// Servers are told apart by instance id alone. The positions map holds each id's index in
// choice.endpoints, so a repeated id is found without searching the list.
ServerChoice mergeSearchResults(const std::vector<ZrkServerEndpoint> &results,
                                const std::optional<ZrkServerEndpoint> &initialEndpoint,
                                const std::optional<ZrkServerEndpoint> &selected)
{
    ServerChoice choice;
    QHash<QString, std::size_t> positions;
    positions.reserve(qsizetype(results.size()) + 1);
    for (const ZrkServerEndpoint &endpoint : results) {
        const auto found = positions.constFind(endpoint.instanceId());
        if (found != positions.constEnd()) {
            // A later answer replaces the earlier one in its place: A, B, A' gives A', B, and the
            // list keeps its order.
            choice.endpoints[*found] = endpoint;
        } else {
            // The size is taken before push_back, which makes it the index of the new element.
            positions.insert(endpoint.instanceId(), choice.endpoints.size());
            choice.endpoints.push_back(endpoint);
        }
    }
    // The initial endpoint is only a fallback: a search result with the same id wins, otherwise it
    // goes to the end.
    if (initialEndpoint && !positions.contains(initialEndpoint->instanceId())) {
        positions.insert(initialEndpoint->instanceId(), choice.endpoints.size());
        choice.endpoints.push_back(*initialEndpoint);
    }
    choice.selected = selected;
    // A lone server is selected without asking, but an existing selection is not overridden.
    if (!choice.selected && choice.endpoints.size() == 1) {
        choice.selected = choice.endpoints.front();
    }
    if (choice.selected) {
        const auto found = positions.constFind(choice.selected->instanceId());
        if (found != positions.constEnd()) {
            // Swaps the selection for the list's copy, which may carry newer details. A selection
            // that was not found is kept as it is.
            choice.selected = choice.endpoints[*found];
        }
    }
    return choice;
}

// An entry with the manual endpoint's id is left out first, so the id appears once, at the end,
// with the manual data.
ServerChoice mergeManualEndpoint(const std::vector<ZrkServerEndpoint> &endpoints, const ZrkServerEndpoint &manual)
{
    ServerChoice choice;
    for (const ZrkServerEndpoint &endpoint : endpoints) {
        if (endpoint.instanceId() != manual.instanceId()) {
            choice.endpoints.push_back(endpoint);
        }
    }
    choice.endpoints.push_back(manual);
    choice.selected = manual;
    return choice;
}

namespace cloudEntry {

std::optional<QString> tokenErrorText(const QString &token)
{
    // An empty field gets no error text; whether the input can be used is up to isValid.
    if (token.isEmpty() || CloudConnection::isValidToken(token)) {
        return std::nullopt;
    }
    return QString::fromUtf8(tokenError);
}

// None stands for blank as well as unreadable text, and negative numbers pass. Callers that must
// tell these apart go through isValid.
std::optional<std::int64_t> profileId(const QString &profile)
{
    const QString trimmed = profile.trimmed();
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return std::int64_t(value);
}

bool isValid(const QString &token, const QString &profile)
{
    if (!CloudConnection::isValidToken(token)) {
        return false;
    }
    // The profile is optional. Blank is accepted and "0" too, while "-1" and "abc" are refused.
    if (profile.trimmed().isEmpty()) {
        return true;
    }
    const std::optional<std::int64_t> id = profileId(profile);
    return id && *id >= 0;
}

std::optional<CloudConnection> connection(const QString &token, const QString &profile)
{
    if (!isValid(token, profile)) {
        return std::nullopt;
    }
    // After isValid, a missing id can only mean a blank profile, not a mistyped one.
    return CloudConnection(token, profileId(profile));
}

} // namespace cloudEntry

namespace portEntry {

bool inRange(std::int64_t port) { return port >= 1 && port <= 65535; }

namespace {
std::optional<std::int64_t> parsed(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}
} // namespace

// Falls back to the default only when the text is no number. The range is not checked here:
// "70000" comes back as 70000, and error reports it.
std::int64_t value(const QString &text, int defaultPort) { return parsed(text).value_or(defaultPort); }

std::optional<QString> error(const QString &text)
{
    const std::optional<std::int64_t> port = parsed(text);
    // Blank or unreadable text is no error, in line with value, which uses the default port for
    // it.
    if (port && !inRange(*port)) {
        return QString::fromUtf8(rangeError);
    }
    return std::nullopt;
}

} // namespace portEntry

WorkstationNumberEntry::WorkstationNumberEntry(std::optional<int> initial)
{
    if (initial) {
        digits_ = QString::number(*initial);
        // The initial number acts like selected text: the first digit typed replaces it.
        replaceSelection_ = true;
    }
}

std::optional<int> WorkstationNumberEntry::workstationId() const
{
    if (digits_.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = digits_.toInt(&ok);
    // Numbers set by the constructor or by chosen do not pass through typed, so the range 0 to 999
    // is checked on reading.
    if (!ok || value < 0 || value > 999) {
        return std::nullopt;
    }
    return value;
}

QString WorkstationNumberEntry::displayText() const
{
    return digits_.isEmpty() ? QStringLiteral("–") : digits_;
}

WorkstationNumberEntry WorkstationNumberEntry::typed(QChar digit) const
{
    WorkstationNumberEntry next = *this;
    // The upper bound shuts out digits of other scripts, which isDigit accepts. Such a key leaves
    // the entry, its selection included, unchanged.
    if (!digit.isDigit() || digit.unicode() > '9') {
        return next;
    }
    if (next.replaceSelection_) {
        next.digits_.clear();
    }
    next.replaceSelection_ = false;
    if (next.digits_.size() < maxDigits) {
        // A single zero is replaced, not extended: "0" followed by 7 gives "7", so no leading
        // zeros build up.
        if (next.digits_ == QLatin1String("0")) {
            next.digits_ = digit;
        } else {
            next.digits_.append(digit);
        }
    }
    return next;
}

WorkstationNumberEntry WorkstationNumberEntry::backspace() const
{
    WorkstationNumberEntry next = *this;
    if (next.replaceSelection_) {
        next.digits_.clear();
    } else if (!next.digits_.isEmpty()) {
        next.digits_.chop(1);
    }
    next.replaceSelection_ = false;
    return next;
}

WorkstationNumberEntry WorkstationNumberEntry::cleared() const { return WorkstationNumberEntry(); }

// Starts a fresh entry for a picked workstation; as with an initial number, the next digit or
// backspace removes it whole.
WorkstationNumberEntry WorkstationNumberEntry::chosen(std::int64_t workstationId)
{
    WorkstationNumberEntry entry;
    entry.digits_ = QString::number(workstationId);
    entry.replaceSelection_ = true;
    return entry;
}

QString suggestionLabel(const WorkstationSuggestion &suggestion)
{
    QString label = QStringLiteral("WS ") + QString::number(suggestion.workstationId());
    if (!suggestion.name().isEmpty()) {
        label += QStringLiteral(" · ") + suggestion.name();
    }
    return label;
}

// Returns the first match if several suggestions share the number, and none while no valid number
// is entered.
std::optional<int> suggestionIndex(const std::vector<WorkstationSuggestion> &suggestions, std::optional<int> number)
{
    if (!number) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        if (suggestions[i].workstationId() == *number) {
            return int(i);
        }
    }
    return std::nullopt;
}

namespace probeResult {

bool hasName(const Snapshot &snapshot)
{
    return snapshot.workstationName() && !snapshot.workstationName()->isEmpty();
}

// An empty name counts as missing, so the heading falls back to the number instead of staying
// blank.
QString title(const Snapshot &snapshot)
{
    if (hasName(snapshot)) {
        return *snapshot.workstationName();
    }
    return QStringLiteral("Arbeitsstation ") + QString::number(snapshot.workstationId());
}

QString summary(const Snapshot &snapshot)
{
    QString text = QString::number(snapshot.bons().size()) + QStringLiteral(" Bons · Sequenz ") +
                   QString::number(snapshot.sequence());
    if (snapshot.cashDate()) {
        const QDate date = snapshot.cashDate()->date();
        // Day and month are not padded: the fifth day of the third month starts with "5.3.".
        text += QStringLiteral(" · Kassendatum ") + QString::number(date.day()) + QLatin1Char('.') +
                QString::number(date.month()) + QLatin1Char('.') + QString::number(date.year());
    }
    return text;
}

} // namespace probeResult

// Rethrows the stored exception to choose the text by its type. The pointer must not be null, as
// rethrowing a null one is undefined.
QString probeErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError &e) {
        return e.message();
    } catch (const ApiException &e) {
        if (e.isBackendInactive()) {
            return QString::fromUtf8(backendInactiveText);
        }
        return e.message();
    } catch (...) {
        // Inside the handler current_exception is the one just rethrown, so errorText receives the
        // same error.
        return errorText(std::current_exception());
    }
}

} // namespace orvento
