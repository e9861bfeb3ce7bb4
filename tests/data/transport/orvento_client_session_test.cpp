/*
 * Checks that one client id, fixed for the process, goes along with requests to routes under the
 * interface prefix. The same prefix rule governs both ways of carrying it, the parameter object of
 * an envelope and the query string of a route. Outside the prefix both hand back what they were
 * given. Expected values are built from the id read at run time, because it differs from process
 * to process.
 */
#include "data/transport/orvento_client_session.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(OrventoClientSessionTest, IdIsOneVersion4UuidForTheProcess)
{
    const QString id = OrventoClientSession::id();
    // Lower case without braces; the fixed 4 is the version digit, and 8, 9, a or b marks the
    // variant.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(OrventoClientSession::id(), id);
}

TEST(OrventoClientSessionTest, AppliesToRoutesUnderTheInterfacePrefix)
{
    // One leading slash is tolerated, two are not. Letter case counts, and the bare prefix with
    // nothing after it does not apply.
    struct Case {
        const char *route;
        bool applies;
    } cases[] = {
        {"zrk/orvento/7", true},
        {"/zrk/orvento/7/changes", true},
        {"zrk/v1/orvento/7/documents/abc", true},
        {"zrk/orvento/setup/workstations", true},
        {"ZRK/ORVENTO/7", false},
        {"//zrk/orvento/7", false},
        {"zrk/files/ding.wav", false},
        {"zrk/update/orventoWindows", false},
        {"zrk/orvento", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OrventoClientSession::applies(QString::fromUtf8(c.route)), c.applies) << c.route;
    }
}

TEST(OrventoClientSessionTest, ParametersAddOrReplaceTheClientId)
{
    const std::string id = OrventoClientSession::id().toStdString();
    EXPECT_EQ(OrventoClientSession::parameters(QStringLiteral("zrk/orvento/7")), (Json{{"clientId", id}}));
    EXPECT_EQ(OrventoClientSession::parameters(QStringLiteral("zrk/files/a.wav")), Json::object());
    const Json given{{"streamId", "s1"}, {"afterSequence", 4}, {"clientId", "fremd"}};
    const Json result = OrventoClientSession::parameters(QStringLiteral("zrk/orvento/7/changes"), given);
    // The foreign id is overwritten, while the other parameters keep their values and types.
    EXPECT_EQ(result, (Json{{"streamId", "s1"}, {"afterSequence", 4}, {"clientId", id}}));
    EXPECT_EQ(OrventoClientSession::parameters(QStringLiteral("zrk/update/orventoWindows"), given), given);
}

TEST(OrventoClientSessionTest, AttachSetsTheClientIdInTheQuery)
{
    const QString id = OrventoClientSession::id();
    EXPECT_EQ(OrventoClientSession::attach(QStringLiteral("zrk/v1/orvento/7/documents/ab")),
              QStringLiteral("zrk/v1/orvento/7/documents/ab?clientId=") + id);
    // The old value is replaced where it stands, between a and b, and %20 stays encoded.
    EXPECT_EQ(OrventoClientSession::attach(QStringLiteral("zrk/orvento/7/x?a=1&clientId=alt&b=%20")),
              QStringLiteral("zrk/orvento/7/x?a=1&clientId=") + id + QStringLiteral("&b=%20"));
    // Decoding %2F here would turn one path segment into two.
    EXPECT_EQ(OrventoClientSession::attach(QStringLiteral("/zrk/orvento/7/a%2Fb")),
              QStringLiteral("/zrk/orvento/7/a%2Fb?clientId=") + id);
    EXPECT_EQ(OrventoClientSession::attach(QStringLiteral("zrk/files/a%20b.wav")), QStringLiteral("zrk/files/a%20b.wav"));
}

} // namespace
} // namespace orvento
