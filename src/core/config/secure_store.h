#pragma once

#include "core/async/task.h"

#include <QString>

#include <optional>

namespace orvento {

// Storage for secrets on the device. read gives none for a missing key;
// remove of a missing key succeeds. Failures are exceptions.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual Task<std::optional<QString>> read(QString key) = 0;
    virtual Task<void> write(QString key, QString value) = 0;
    virtual Task<void> remove(QString key) = 0;
};

// The system's secret service through QtKeychain, never its plain-text
// fallback: without a secret service every operation fails.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("kavrel.orvento"));

    Task<std::optional<QString>> read(QString key) override;
    Task<void> write(QString key, QString value) override;
    Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace orvento
