#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>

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
//
// The whole file is read to check it once, and again only when it changed
// on disk since (another writer, an administrator): a write trusts what the
// store itself wrote and what QSettings reports.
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

    // How often the store has read the whole file to check it.
    std::size_t fileChecks() const { return fileChecks_; }

private:
    enum class Verdict { unknown, sound, unreadable, damaged };
    // The file as the file system describes it: equal stamps, the same file.
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanos = 0;
        std::int64_t changedNanos = 0;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp stampOf(const QString &path);
    // Reads the whole file: whether QSettings and this store can read it.
    static Verdict readVerdict(const QString &path);

    // The file's verdict, read again only when the file changed since.
    Verdict check() const;
    // Puts the verdict of the file as it is now on record.
    void remember(Verdict verdict) const;
    bool writeChange(const QString &key, const std::optional<QVariant> &value);

    QString filePath_;
    mutable Verdict verdict_ = Verdict::unknown;
    mutable Stamp checked_;
    mutable std::size_t fileChecks_ = 0;
};

} // namespace orvento
