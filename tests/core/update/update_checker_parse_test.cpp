#include "core/update/update_checker.h"

#include "core/errors.h"

#include "core/config/test_deployment.h"

#include <gtest/gtest.h>

using namespace orvento;

namespace {

const std::string sha(64, 'a');
const QString shaText = QString::fromStdString(sha);

Json reply(Json object) { return Json::array({std::move(object)}); }

} // namespace

TEST(UpdateCheckerTest, ParseReadsOnlyAUsableDescriptionOfANewerBuild)
{
    struct Case {
        const char *what;
        Json data;
        std::optional<UpdateInfo> expected;
    };
    const std::vector<Case> cases = {
        {"a plain object", Json{{"version", "13"}}, std::nullopt},
        {"an empty array", Json::array(), std::nullopt},
        {"an array of a number", Json::array({13}), std::nullopt},
        {"an array of text", Json::array({"13"}), std::nullopt},
        {"null", Json(), std::nullopt},
        {"no version", reply({{"sha256", sha}, {"sizeBytes", 10}}), std::nullopt},
        {"the running build", reply({{"version", "12"}}), std::nullopt},
        {"an older build", reply({{"version", 11}}), std::nullopt},
        {"a real number", reply({{"version", 13.0}}), std::nullopt},
        {"a sign", reply({{"version", "+13"}}), std::nullopt},
        {"a blank", reply({{"version", " 13"}}), std::nullopt},
        {"other digits", reply({{"version", "١٣"}}), std::nullopt},
        {"twenty digits", reply({{"version", "12345678901234567890"}}), std::nullopt},
        {"a version that is no number", reply({{"version", "13a"}}), std::nullopt},
        {"a number is read as its text", reply({{"version", 13}}), UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
        {"keys in any letter case, the digest in lower case",
         reply({{"Version", "14"}, {"SHA256", std::string(64, 'B')}, {"SIZEBYTES", 2048}}),
         UpdateInfo("14", std::nullopt, QString(64, QLatin1Char('b')), 2048)},
        {"sizeBytes rounded from a real", reply({{"version", "13"}, {"sizeBytes", 1.6}}),
         UpdateInfo("13", std::nullopt, std::nullopt, 2)},
        {"sizeBytes from trimmed text", reply({{"version", "13"}, {"sizeBytes", " 42 "}}),
         UpdateInfo("13", std::nullopt, std::nullopt, 42)},
        {"sizeBytes as text that is no number", reply({{"version", "13"}, {"sizeBytes", "groß"}}),
         UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
        {"the local address keys in their order",
         reply({{"version", "13"}, {"downloadUrl", "http://c/"}, {"url", "http://b/"}, {"localDownloadUrl", "http://a/"}}),
         UpdateInfo("13", QStringLiteral("http://a/"), std::nullopt, std::nullopt)},
        {"url before downloadUrl", reply({{"version", "13"}, {"downloadUrl", "http://c/"}, {"url", "http://b/"}}),
         UpdateInfo("13", QStringLiteral("http://b/"), std::nullopt, std::nullopt)},
        {"a local address as it stands", reply({{"version", "13"}, {"downloadUrl", "ftp://x y"}}),
         UpdateInfo("13", QStringLiteral("ftp://x y"), std::nullopt, std::nullopt)},
        {"the cloud address is not read locally", reply({{"version", "13"}, {"cloudDownloadUrl", "https://p/x"}}),
         UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
        {"further elements are ignored", Json::array({{{"version", "13"}}, {{"version", "99"}}, 5}),
         UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateChecker::parse(c.data, 12), c.expected) << c.what;
    }
}

TEST(UpdateCheckerTest, ParseKeepsOnlyAnHttpsCloudAddressWithAHostAndNoUserInformation)
{
    struct Case {
        const char *what;
        Json object;
        std::optional<QString> url;
    };
    const std::vector<Case> cases = {
        {"https, normalised", {{"cloudDownloadUrl", "HTTPS://Pakete.Example.Test/packages/orvento/windows/v1/13/p.zip"}},
         QStringLiteral("https://pakete.example.test/packages/orvento/windows/v1/13/p.zip")},
        {"http", {{"cloudDownloadUrl", "http://pakete.example.test/p.zip"}}, std::nullopt},
        {"user information", {{"cloudDownloadUrl", "https://kasse:geheim@pakete.example.test/p.zip"}}, std::nullopt},
        {"an empty user before @", {{"cloudDownloadUrl", "https://@pakete.example.test/p.zip"}}, std::nullopt},
        {"no host", {{"cloudDownloadUrl", "https:///p.zip"}}, std::nullopt},
        {"no address", {{"url", "https://pakete.example.test/p.zip"}}, std::nullopt},
        {"not an address", {{"cloudDownloadUrl", "https://pakete.example.test/a b"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        Json object = c.object;
        object["version"] = "13";
        const auto info = UpdateChecker::parse(reply(object), 12, /*cloud=*/true);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->url(), c.url) << c.what;
    }
}

namespace {

const QString metadata = QStringLiteral("Update-Metadaten fehlen oder sind ungültig. ZRK-Schnittstelle aktualisieren.");
const QString noAddress = QStringLiteral("Keine gültige Update-Adresse verfügbar.");
const QString notServer = QStringLiteral("Update-Adresse gehört nicht zum verbundenen Kassenserver.");
const QString notPackageServer = QStringLiteral("Cloud-Updates müssen vom KAVREL-Paketserver geladen werden.");
const QString otherBuild = QStringLiteral("Downloadversion stimmt nicht mit der Kasse überein.");

struct ValidationCase {
    const char *what;
    QString version;
    std::optional<QString> url;
    std::optional<QString> sha256;
    std::optional<std::int64_t> sizeBytes;
    // The message, or empty for an accepted address.
    QString message;
    // The accepted address when it differs from url.
    QString accepted = QString();
};

void expectValidation(const ValidationCase &c, bool cloud, const std::optional<QString> &server)
{
    const UpdateInfo info(c.version, c.url, c.sha256, c.sizeBytes);
    try {
        const QUrl url = validateUpdate(info, cloud, server);
        EXPECT_TRUE(c.message.isEmpty()) << c.what << ": accepted " << url.toString().toStdString();
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.accepted.isEmpty() ? c.url.value_or(QString()) : c.accepted) << c.what;
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), c.message) << c.what;
    }
}

} // namespace

TEST(ValidateUpdateTest, LocalRulesInTheirOrder)
{
    const QString server = QStringLiteral("http://127.0.0.1:8080/");
    const QString ok = QStringLiteral("http://127.0.0.1:8080/zrk/update/orventoWindows/12");
    const std::vector<ValidationCase> cases = {
        {"a package on the connected server", "12", ok, shaText, 1000, {}},
        {"an upper-case digest", "12", ok, QString(64, QLatin1Char('F')), 1000, {}},
        {"the largest size", "12", ok, shaText, 536870912, {}},
        {"a query of the server's own", "12", ok + "?clientId=x", shaText, 1000, {}},
        {"version not digits", "v12", ok, shaText, 1000, metadata},
        {"version empty", "", ok, shaText, 1000, metadata},
        {"version with a sign", "+12", ok, shaText, 1000, metadata},
        {"no digest", "12", ok, std::nullopt, 1000, metadata},
        {"digest of 63", "12", ok, QString(63, QLatin1Char('a')), 1000, metadata},
        {"digest of 65", "12", ok, QString(65, QLatin1Char('a')), 1000, metadata},
        {"digest not hexadecimal", "12", ok, QString(63, QLatin1Char('a')) + "g", 1000, metadata},
        {"digest with a newline", "12", ok, QString(63, QLatin1Char('a')) + "\n", 1000, metadata},
        {"no size", "12", ok, shaText, std::nullopt, metadata},
        {"size 0", "12", ok, shaText, 0, metadata},
        {"size negative", "12", ok, shaText, -1, metadata},
        {"one byte over 512 MiB", "12", ok, shaText, 536870913, metadata},
        {"metadata before the address", "x", std::nullopt, shaText, 1000, metadata},
        {"no address", "12", std::nullopt, shaText, 1000, noAddress},
        {"an empty address", "12", QString(), shaText, 1000, noAddress},
        {"a relative address", "12", QStringLiteral("zrk/update/orventoWindows/12"), shaText, 1000, noAddress},
        {"no authority", "12", QStringLiteral("http:zrk/update"), shaText, 1000, noAddress},
        {"user information", "12", QStringLiteral("http://kasse@127.0.0.1:8080/x"), shaText, 1000, noAddress},
        {"an @ after the port", "12", QStringLiteral("http://127.0.0.1:8080@evil.example.test/x"), shaText, 1000, noAddress},
        {"a fragment", "12", ok + "#teil", shaText, 1000, noAddress},
        {"an empty fragment", "12", ok + "#", shaText, 1000, noAddress},
        {"not an address", "12", QStringLiteral("http://127.0.0.1:8080/a b"), shaText, 1000, noAddress},
        {"another port", "12", QStringLiteral("http://127.0.0.1:9090/x"), shaText, 1000, notServer},
        {"the implied port", "12", QStringLiteral("http://127.0.0.1/x"), shaText, 1000, notServer},
        {"another host", "12", QStringLiteral("http://10.0.0.9:8080/x"), shaText, 1000, notServer},
        {"another scheme", "12", QStringLiteral("https://127.0.0.1:8080/x"), shaText, 1000, notServer},
        {"ftp", "12", QStringLiteral("ftp://127.0.0.1:8080/x"), shaText, 1000, notServer},
        {"an empty host", "12", QStringLiteral("http:///x"), shaText, 1000, notServer},
        {"an IPv6 literal", "12", QStringLiteral("http://[::1]:8080/x"), shaText, 1000, notServer},
        {"an international host", "12", QStringLiteral("http://kässe.example.test:8080/x"), shaText, 1000, notServer},
        {"escaped dot segments are resolved", "12", QStringLiteral("http://127.0.0.1:8080/zrk/update/%2e%2e/%2E%2E/x"),
         shaText, 1000, {}, QStringLiteral("http://127.0.0.1:8080/x")},
    };
    for (const auto &c : cases) {
        expectValidation(c, false, server);
    }
}

TEST(ValidateUpdateTest, LocalOriginCountsTheImpliedPortAndNeedsAServer)
{
    expectValidation({"port 80 written out on the server", "12", QStringLiteral("http://kasse.local/x"), shaText, 1000, {}},
                     false, QStringLiteral("http://kasse.local:80/"));
    expectValidation({"port 80 written out in the address", "12", QStringLiteral("http://kasse.local:80/x"), shaText, 1000,
                      {}, QStringLiteral("http://kasse.local:80/x")},
                     false, QStringLiteral("http://kasse.local/"));
    expectValidation({"host names in any letter case", "12", QStringLiteral("http://KASSE.local:8080/x"), shaText, 1000, {},
                      QStringLiteral("http://kasse.local:8080/x")},
                     false, QStringLiteral("http://kasse.LOCAL:8080/"));
    expectValidation({"a trailing dot is another host", "12", QStringLiteral("http://kasse.local.:8080/x"), shaText, 1000,
                      notServer},
                     false, QStringLiteral("http://kasse.local:8080/"));
    expectValidation({"no server address", "12", QStringLiteral("http://kasse.local:8080/x"), shaText, 1000, notServer},
                     false, std::nullopt);
    expectValidation({"an empty server address", "12", QStringLiteral("http://kasse.local:8080/x"), shaText, 1000, notServer},
                     false, QString());
}

TEST(ValidateUpdateTest, CloudPackagesOnlyFromThePackageServer)
{
    test::TestDeployment deployment(R"({"updatePackageHost": "pakete.example.test"})");
    const QString base = QStringLiteral("https://pakete.example.test/packages/orvento/windows/v1/");
    const std::vector<ValidationCase> cases = {
        {"the package of this build", "12", base + "12/package.zip", shaText, 1000, {}},
        {"the android channel's path form", "12", QStringLiteral("https://pakete.example.test/packages/orvento/android/v1/12/p.zip"),
         shaText, 1000, {}},
        {"port 443 written out", "12", QStringLiteral("https://pakete.example.test:443/packages/orvento/windows/v1/12/p.zip"),
         shaText, 1000, {}, QStringLiteral("https://pakete.example.test:443/packages/orvento/windows/v1/12/p.zip")},
        {"the host in any letter case", "12", QStringLiteral("https://PAKETE.example.test/packages/orvento/windows/v1/12/p.zip"),
         shaText, 1000, {}, base + "12/p.zip"},
        {"dot segments resolved first", "12", base + "99/../12/p.zip", shaText, 1000, {}, base + "12/p.zip"},
        {"another build", "13", base + "12/package.zip", shaText, 1000, otherBuild},
        {"leading zero of the build", "12", base + "012/package.zip", shaText, 1000, otherBuild},
        {"metadata first", "12", base + "12/package.zip", std::nullopt, 1000, metadata},
        {"user information", "12", QStringLiteral("https://x@pakete.example.test/packages/orvento/windows/v1/12/p.zip"),
         shaText, 1000, noAddress},
        {"an @ after the port", "12",
         QStringLiteral("https://pakete.example.test:443@evil.example.test/packages/orvento/windows/v1/12/p.zip"), shaText,
         1000, noAddress},
        {"a fragment", "12", base + "12/p.zip#x", shaText, 1000, noAddress},
        {"http", "12", QStringLiteral("http://pakete.example.test/packages/orvento/windows/v1/12/p.zip"), shaText, 1000,
         notPackageServer},
        {"port 8443", "12", QStringLiteral("https://pakete.example.test:8443/packages/orvento/windows/v1/12/p.zip"), shaText,
         1000, notPackageServer},
        {"a query", "12", base + "12/p.zip?token=1", shaText, 1000, notPackageServer},
        {"an empty query", "12", base + "12/p.zip?", shaText, 1000, notPackageServer},
        {"an extra segment", "12", base + "12/x/p.zip", shaText, 1000, notPackageServer},
        {"no file name", "12", base + "12/", shaText, 1000, notPackageServer},
        {"another path", "12", QStringLiteral("https://pakete.example.test/packages/other/windows/v1/12/p.zip"), shaText,
         1000, notPackageServer},
        {"another host", "12", QStringLiteral("https://evil.example.test/packages/orvento/windows/v1/12/p.zip"), shaText,
         1000, notPackageServer},
        {"a subdomain", "12", QStringLiteral("https://x.pakete.example.test/packages/orvento/windows/v1/12/p.zip"), shaText,
         1000, notPackageServer},
        {"a trailing dot", "12", QStringLiteral("https://pakete.example.test./packages/orvento/windows/v1/12/p.zip"),
         shaText, 1000, notPackageServer},
        {"an international host", "12", QStringLiteral("https://päkete.example.test/packages/orvento/windows/v1/12/p.zip"),
         shaText, 1000, notPackageServer},
        {"an IPv6 literal", "12", QStringLiteral("https://[::1]/packages/orvento/windows/v1/12/p.zip"), shaText, 1000,
         notPackageServer},
        {"an escaped dot-dot file name", "12", base + "12/%2e%2e", shaText, 1000, notPackageServer},
        {"no host", "12", QStringLiteral("https:///packages/orvento/windows/v1/12/p.zip"), shaText, 1000, notPackageServer},
    };
    for (const auto &c : cases) {
        expectValidation(c, true, std::nullopt);
    }
    // The server address of a local connection plays no part.
    expectValidation(cases.front(), true, QStringLiteral("http://127.0.0.1:8080/"));
}

TEST(ValidateUpdateTest, WithoutAPackageHostEveryCloudAddressIsRefused)
{
    const QString address = QStringLiteral("https://pakete.example.test/packages/orvento/windows/v1/12/p.zip");
    for (const QByteArray &content : {QByteArray(R"({"updatePackageHost": ""})"), QByteArray(R"({"brokers": []})"),
                                      QByteArray("kein JSON")}) {
        test::TestDeployment deployment(content);
        expectValidation({content.constData(), "12", address, shaText, 1000, notPackageServer}, true, std::nullopt);
    }
}
