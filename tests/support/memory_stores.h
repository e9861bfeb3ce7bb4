#pragma once

#include "core/config/preference_store.h"
#include "core/config/secure_store.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace orvento::test {

// In-memory preference store. With failWrites set, every write reports that
// it did not store anything and changes nothing. Each operation is noted in
// the journal ("prefs.set KEY", "prefs.remove KEY") when one is given.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    explicit MemoryPreferenceStore(std::shared_ptr<QStringList> journal = nullptr) : journal_(std::move(journal)) {}

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setBool(const QString &key, bool value) override;
    bool remove(const QString &key) override;
    QStringList keys() const override { return values_.keys(); }

    bool failWrites = false;
    QMap<QString, QString> values_;

private:
    void note(const QString &what) const;
    std::shared_ptr<QStringList> journal_;
};

// In-memory secure storage; each kind of operation can be made to fail with
// a StateError. Operations complete on the event loop, as real storage does.
class MemorySecureStore final : public SecureStore {
public:
    explicit MemorySecureStore(std::shared_ptr<QStringList> journal = nullptr) : journal_(std::move(journal)) {}

    Task<std::optional<QString>> read(QString key) override;
    Task<void> write(QString key, QString value) override;
    Task<void> remove(QString key) override;

    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    QMap<QString, QString> values_;

private:
    void note(const QString &what) const;
    std::shared_ptr<QStringList> journal_;
};

} // namespace orvento::test
