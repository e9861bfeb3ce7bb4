#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvento {

// The key-value preference store. A missing key reads as none; every write
// says whether it reached storage.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    [[nodiscard]] virtual bool setString(const QString &key, const QString &value) = 0;
    [[nodiscard]] virtual bool setBool(const QString &key, bool value) = 0;
    [[nodiscard]] virtual bool remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;
    // Fails when the stored preferences exist but cannot be read as a whole
    // (FileSystemError: no access; FormatError: a damaged file), with a
    // German message. A store that holds nothing yet is readable.
    virtual void verifyReadable() const {}
};

// The preference store of the installation: an INI file, by default
// $XDG_CONFIG_HOME/kavrel/orvento.ini (organization "kavrel", application
// "orvento"). A write counts only when the file was written without error;
// a failed write leaves the value as it was, on disk and when read back.
class IniPreferenceStore final : public PreferenceStore {
public:
    IniPreferenceStore();
    explicit IniPreferenceStore(QString filePath);

    const QString &filePath() const { return filePath_; }

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setBool(const QString &key, bool value) override;
    bool remove(const QString &key) override;
    QStringList keys() const override;
    // A file that exists but is no readable file, or that QSettings cannot
    // parse (a section header cut off, lines without "=", binary bytes).
    void verifyReadable() const override;

private:
    QString filePath_;
};

} // namespace orvento
