#pragma once

#include "core/async/task.h"
#include "core/config/client_config.h"
#include "core/config/preference_store.h"
#include "core/printing/printing_service.h"
#include "data/models/json_reader.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// The assignment of one print target of the workstation to a printer of this
// display.
struct PrinterBinding {
    static constexpr int defaultPort = 9100;
    static constexpr const char *windowsPdfProfile = "windows-pdf-v1";
    static constexpr const char *windowsConnection = "windows";

    QString target;
    QString profileId;  // "windows-pdf-v1", "epson-thermal-80-v1", ...
    QString connection; // "windows", "tcp", "usb" or "sunmi"
    QString address;    // the printer's identifier ("windows") or address ("tcp")
    int port = defaultPort;
    std::optional<std::int64_t> vendorId;
    std::optional<std::int64_t> productId;

    // The stored form: "target", "profileId", "connection", "address",
    // "port", "vendorId", "productId", in this order.
    Json toJson() const;
    // Reads the stored form strictly: the four texts present as texts,
    // "port" missing, null or an integer, the two ids missing, null or
    // integers. FormatError for anything else. Keys are matched exactly.
    static PrinterBinding fromJson(const JsonReader &object);
    static PrinterBinding fromJson(const Json &object);
    // {"Target", "ProfileId"}: the element of the bindings the server gets.
    Json serverJson() const;

    bool operator==(const PrinterBinding &) const = default;
};

// The local bindings of one printer scope in the preference store, under
// "orvento.printers." + scope as the JSON text of an array of stored forms.
class PrinterBindingStore {
public:
    static constexpr const char *keyPrefix = "orvento.printers.";

    PrinterBindingStore(std::shared_ptr<PreferenceStore> preferences, QString scope);

    const QString &scope() const { return scope_; }
    const std::shared_ptr<PreferenceStore> &preferences() const { return preferences_; }
    QString key() const;

    // None stored: an empty list. A text that is no JSON array of valid
    // stored forms fails with FormatError.
    Task<std::vector<PrinterBinding>> load();
    // A refused write fails with StateError "Druckerzuordnung konnte nicht
    // gespeichert werden." and leaves the stored list as it was.
    Task<void> save(std::vector<PrinterBinding> bindings);

private:
    std::shared_ptr<PreferenceStore> preferences_;
    QString scope_;
};

// The lower-case hexadecimal SHA-256 of the connection's identity (the cloud
// topic prefix, else the endpoint's instance id), "|" and the workstation
// number. Never shows the cloud token it is made from.
QString printerScope(const ClientConfig &config);

// The Windows printer that the printing configuration's "WindowsPrinters"
// names for a target (key looked up exactly, then ignoring case; a value
// that is no text in its text form), else the target itself; trimmed. Empty:
// the master data give the target no printer.
QString windowsPrinterName(const Json &configuration, const QString &target);

// The local bindings followed by an automatic binding for each configured
// target ("Targets") that no binding covers yet (targets compared ignoring
// case) and whose Windows printer is installed and available here (names
// compared trimmed, ignoring case). Off Windows the local bindings alone;
// the printer list is then not needed.
std::vector<PrinterBinding> effectiveBindings(const std::vector<PrinterBinding> &local, const Json &configuration,
                                              bool isWindows, const std::vector<PrinterInfo> &printers);

} // namespace orvento
