/*
 * Turns printer bindings into their stored and server JSON forms, keeps a scope's list in the
 * preference store, and works out which bindings apply. Stored text passes through load() into
 * fromJson(), which rejects a malformed entry instead of repairing it; save() writes the same form
 * back through toJson(). printerScope() derives the scope text that sets one connection and
 * workstation apart from another in the store's key. effectiveBindings() then extends a local list
 * with Windows printers looked up through windowsPrinterName(); what it adds exists only in its
 * result and is not written to the store.
 */
#include "core/printing/printer_binding.h"

#include "core/errors.h"

#include <QCryptographicHash>

#include <limits>

namespace orvento {

namespace {

const QString badStoredBinding = QStringLiteral("Gespeicherte Druckerzuordnung ist ungültig.");

// The stored keys are matched exactly, not ignoring case.
QString requiredText(const JsonNode &object, std::string_view key)
{
    const auto value = object.find(key);
    if (!value || !value->isString()) {
        throw FormatError(badStoredBinding);
    }
    const std::string_view text = value->stringView();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Missing and null give none; an integer gives itself; anything else fails.
std::optional<std::int64_t> optionalInteger(const JsonNode &object, std::string_view key)
{
    const auto value = object.find(key);
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    // The bound is checked before the cast: 9223372036854775807 still fits, while
    // 9223372036854775808 fails here instead of turning into a negative number.
    if (value->kind() == JsonNode::Kind::unsignedInteger) {
        const auto number = value->unsignedValue();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw FormatError(badStoredBinding);
        }
        return static_cast<std::int64_t>(number);
    }
    if (value->kind() == JsonNode::Kind::integer) {
        return value->intValue();
    }
    throw FormatError(badStoredBinding);
}

// An absent id is written as an explicit null, so the key stays in the stored object and
// optionalInteger() reads it back as none.
Json optionalJson(const std::optional<std::int64_t> &value) { return value ? Json(*value) : Json(nullptr); }

} // namespace

Json PrinterBinding::toJson() const
{
    Json json = Json::object();
    json["target"] = target.toStdString();
    json["profileId"] = profileId.toStdString();
    json["connection"] = connection.toStdString();
    json["address"] = address.toStdString();
    json["port"] = port;
    json["vendorId"] = optionalJson(vendorId);
    json["productId"] = optionalJson(productId);
    return json;
}

PrinterBinding PrinterBinding::fromJson(const Json &object)
{
    if (!object.is_object()) {
        throw FormatError(badStoredBinding);
    }
    return fromJson(JsonReader(object));
}

PrinterBinding PrinterBinding::fromJson(const JsonReader &reader)
{
    const JsonNode object = reader.node();
    PrinterBinding binding;
    binding.target = requiredText(object, "target");
    binding.profileId = requiredText(object, "profileId");
    binding.connection = requiredText(object, "connection");
    binding.address = requiredText(object, "address");
    // With a missing or null port the member keeps its initial value, so such an entry loads with
    // port 9100.
    if (const auto port = optionalInteger(object, "port")) {
        // A port that would not survive as an int is corrupt, not a port.
        if (*port < std::numeric_limits<int>::min() || *port > std::numeric_limits<int>::max()) {
            throw FormatError(badStoredBinding);
        }
        binding.port = static_cast<int>(*port);
    }
    binding.vendorId = optionalInteger(object, "vendorId");
    binding.productId = optionalInteger(object, "productId");
    return binding;
}

Json PrinterBinding::serverJson() const
{
    Json json = Json::object();
    json["Target"] = target.toStdString();
    json["ProfileId"] = profileId.toStdString();
    return json;
}

PrinterBindingStore::PrinterBindingStore(std::shared_ptr<PreferenceStore> preferences, QString scope)
    : preferences_(std::move(preferences)), scope_(std::move(scope))
{
}

QString PrinterBindingStore::key() const { return QLatin1String(keyPrefix) + scope_; }

Task<std::vector<PrinterBinding>> PrinterBindingStore::load()
{
    // Everything is read before the first suspension, so the task needs
    // nothing of this object later.
    const std::optional<QString> text = preferences_->getString(key());
    std::vector<PrinterBinding> bindings;
    if (text) {
        const QByteArray utf8 = text->toUtf8();
        const auto document = JsonDocument::parse(utf8);
        if (!document || !document->root().isArray()) {
            throw FormatError(badStoredBinding);
        }
        // One bad element fails the whole load. A shortened list is never returned, so a caller
        // cannot mistake it for the full one and save it back over the entries that were dropped.
        for (const JsonNode &item : document->root().items()) {
            if (!item.isObject()) {
                throw FormatError(badStoredBinding);
            }
            bindings.push_back(PrinterBinding::fromJson(JsonReader(document, item)));
        }
    }
    co_return bindings;
}

Task<void> PrinterBindingStore::save(std::vector<PrinterBinding> bindings)
{
    // The complete list is built first and then replaces the stored text in one write, so a caller
    // must pass the bindings it wants to keep as well as the changed ones. An empty vector is
    // stored as "[]", which load() reads as an empty list.
    Json list = Json::array();
    for (const auto &binding : bindings) {
        list.push_back(binding.toJson());
    }
    if (!preferences_->setString(key(), QString::fromStdString(list.dump()))) {
        throw StateError(QStringLiteral("Druckerzuordnung konnte nicht gespeichert werden."));
    }
    co_return;
}

QString printerScope(const ClientConfig &config)
{
    const QString identity = config.cloud() ? config.cloud()->topicPrefix() : config.endpoint().instanceId();
    // The separator keeps identity and number apart: "ab1" with workstation 2 gives "ab1|2" and
    // "ab" with 12 gives "ab|12", where plain joining would give "ab12" for both. Any change to
    // this text changes the hash and so the store key, and bindings saved under the old key would
    // no longer be found.
    const QByteArray text = (identity + QLatin1Char('|') + QString::number(config.workstationId())).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString windowsPrinterName(const Json &configuration, const QString &target)
{
    const JsonReader config(configuration);
    std::optional<QString> name;
    if (const auto printers = config.optChild("WindowsPrinters")) {
        name = printers->optString(target.toStdString());
    }
    // The target steps in only when no entry was found. An entry that is blank, such as "  ",
    // trims to an empty name and does not fall back to the target; effectiveBindings() then skips
    // that target.
    return name.value_or(target).trimmed();
}

std::vector<PrinterBinding> effectiveBindings(const std::vector<PrinterBinding> &local, const Json &configuration,
                                              bool isWindows, const std::vector<PrinterInfo> &printers)
{
    if (!isWindows) {
        return local;
    }
    std::vector<PrinterBinding> result = local;
    const QStringList targets = JsonReader(configuration).strings("Targets");
    for (const QString &target : targets) {
        // The search covers the growing result, not just the local list. With "Bar" and "bar" both
        // in "Targets", the second finds the binding added for the first and is skipped. A local
        // binding likewise wins over an automatic one, whatever its connection.
        const bool covered = std::any_of(result.begin(), result.end(), [&](const PrinterBinding &b) {
            return b.target.compare(target, Qt::CaseInsensitive) == 0;
        });
        if (covered) {
            continue;
        }
        const QString name = windowsPrinterName(configuration, target);
        if (name.isEmpty()) {
            continue;
        }
        // The name serves only to find the printer; the first available match is taken.
        const auto printer = std::find_if(printers.begin(), printers.end(), [&](const PrinterInfo &p) {
            return p.isAvailable && p.name.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (printer == printers.end()) {
            continue;
        }
        PrinterBinding binding;
        // This pair of profile and connection is the one sendPrinterBytes() accepts, and it looks
        // the printer up by identifier, so the address must hold that and not the display name.
        // Port and ids keep their defaults.
        binding.target = target;
        binding.profileId = QLatin1String(PrinterBinding::windowsPdfProfile);
        binding.connection = QLatin1String(PrinterBinding::windowsConnection);
        binding.address = printer->identifier;
        result.push_back(std::move(binding));
    }
    return result;
}

} // namespace orvento
