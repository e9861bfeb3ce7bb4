/*
 * Checks the cache of side dish pictures: decoding with its size limits, one download per line,
 * retry after a failure, reset with a new session and the memory budget. Asking picture for an
 * unknown id both creates the entry and starts its download, so the tests drive loading simply by
 * polling settled. An entry goes from loading to ready or failed and stays there until it is
 * invalidated, dropped for the budget or lost with the session. Handles from hold keep a picture
 * out of the budget for unheld ones.
 */
#include "presentation/state/graphical_side_dish_cache.h"

#include "presentation/state/session_fixture.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::pngBytes;
using test::pngClaiming;
using test::waitUntil;
using Phase = SideDishPicture::Phase;

// The 7 has to agree with the number ScopeFixture passes to FakeZrkServer; with another one the
// prepared replies would not match the requests.
QString routeOf(const QString &id) { return QStringLiteral("zrk/orvento/7/side-dish-images/") + id; }

class GraphicalSideDishCacheTest : public test::ScopeFixture {
protected:
    // Waits for the session object only, not for the live phase: a picture can be requested as
    // soon as there is a session.
    void live()
    {
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return scope->session().get() != nullptr; }));
    }
    GraphicalSideDishCache &cache() { return scope->sideDishPictures(); }
    // Not a pure query: picture starts the download of an entry that is not there yet, so the
    // first poll sets it going and the later ones watch it.
    bool settled(const QString &id) { return cache().picture(id).phase != Phase::loading; }
};

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QSize expected; // empty: refused
};

TEST_F(GraphicalSideDishCacheTest, DecodeRefusesWhatIsNoPictureOrTooBigAndScalesWideOnes)
{
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray noise(4096, '\0');
    for (char &c : noise) {
        c = char(random());
    }
    const QByteArray png = pngBytes(120, 60);
    // The second argument of decode is the card width, here 400. A picture of 1000 x 100 shrinks
    // by 0.4 to 400 x 40, while 120 x 60 is narrower than the card and is not enlarged.
    const DecodeCase cases[] = {
        {"plain", png, QSize(120, 60)},
        {"wide is scaled to the card", pngBytes(1000, 100), QSize(400, 40)},
        {"largest accepted", pngClaiming(4096, 4096), QSize()}, // claims it, but has no such data
        {"random bytes", noise, QSize()},
        {"truncated", png.left(png.size() / 2), QSize()},
        {"header claims 30000 x 30000", pngClaiming(30000, 30000), QSize()},
        {"header claims 5000 x 10", pngClaiming(5000, 10), QSize()},
        {"empty", QByteArray(), QSize()},
    };
    for (const auto &c : cases) {
        const QImage image = GraphicalSideDishCache::decode(c.bytes, 400);
        // A default QSize counts as empty, so a row without a size expects a null image and not an
        // exception.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(image.isNull()) << c.name;
        } else {
            EXPECT_EQ(image.size(), c.expected) << c.name;
        }
    }
}


TEST_F(GraphicalSideDishCacheTest, WithoutASessionTheEntryFails)
{
    makeScope();
    // Without a session there is nothing to wait for: the very first call already returns a failed
    // entry with its message.
    const SideDishPicture &picture = cache().picture(QStringLiteral("l1"));
    EXPECT_EQ(picture.phase, Phase::failed);
    EXPECT_EQ(picture.error, "Keine Verbindung");
}

TEST_F(GraphicalSideDishCacheTest, TwoViewsOfOneLineShareOneDownload)
{
    server->reply(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(pngBytes(80, 40), "image/png"));
    live();
    // Both handles are kept to the end of the test, so the entry has two holders while its single
    // download runs.
    auto first = cache().hold(QStringLiteral("l1"));
    auto second = cache().hold(QStringLiteral("l1"));
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("l1")); }));
    EXPECT_EQ(cache().picture(QStringLiteral("l1")).phase, Phase::ready);
    EXPECT_EQ(cache().picture(QStringLiteral("l1")).image.size(), QSize(80, 40));
    // Gives a second download time to reach the server; without the pause the count could be read
    // too early to notice one.
    test::spin(50);
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 1);
}

TEST_F(GraphicalSideDishCacheTest, AFailureIsLoadedAgainOnlyWhenInvalidated)
{
    // The queued reply answers the first request, the standing reply below those that follow. So
    // the first load gets empty bytes and the second a proper picture.
    server->enqueue(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(QByteArray()));
    server->reply(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(pngBytes(10, 10), "image/png"));
    live();
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("l1")); }));
    EXPECT_EQ(cache().picture(QStringLiteral("l1")).phase, Phase::failed);
    EXPECT_EQ(cache().picture(QStringLiteral("l1")).error, "Beilagenbild ist leer oder größer als 8 MB.");
    test::spin(50);
    // settled and the checks above have asked for the failed entry several times, yet no new
    // request went out: a failure is remembered.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 1);
    // Drops the failed result; the next poll in settled then starts the second download.
    cache().invalidate(QStringLiteral("l1"));
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("l1")); }));
    EXPECT_EQ(cache().picture(QStringLiteral("l1")).phase, Phase::ready);
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 2);
}

TEST_F(GraphicalSideDishCacheTest, BytesThatAreNoPictureFail)
{
    // This one has a PNG header with a huge size, the other no header at all. Both must end as
    // failed and not stay loading.
    server->reply(QStringLiteral("GET"), routeOf("bomb"), FakeZrkReply::bytes(pngClaiming(30000, 30000)));
    server->reply(QStringLiteral("GET"), routeOf("junk"), FakeZrkReply::bytes("not a picture"));
    live();
    for (const QString &id : {QStringLiteral("bomb"), QStringLiteral("junk")}) {
        ASSERT_TRUE(waitUntil([&] { return settled(id); }));
        EXPECT_EQ(cache().picture(id).phase, Phase::failed) << id.toStdString();
    }
}

TEST_F(GraphicalSideDishCacheTest, ANewSessionDropsTheEntries)
{
    server->reply(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(pngBytes(10, 10), "image/png"));
    live();
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("l1")); }));
    EXPECT_EQ(cache().entryCount(), 1u);
    auto old = scope->session().get();
    // Another instance name makes this a different configuration, so the scope replaces its
    // session.
    test::resultOf(scope->appConfig().apply(test::httpConfig(*server, QStringLiteral("neu"))));
    ASSERT_TRUE(waitUntil([&] { return scope->session().get() && scope->session().get() != old; }));
    // Has to be checked before settled is called again, because asking for the picture would
    // create an entry.
    EXPECT_EQ(cache().entryCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("l1")); }));
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 2);
}

TEST_F(GraphicalSideDishCacheTest, PicturesNoViewHoldsStayWithinTheBudget)
{
    // 400 × 4096 ARGB: 6.25 MiB each once decoded; eleven exceed 64 MiB.
    const QByteArray tall = pngBytes(400, 4096);
    for (int i = 0; i < 12; ++i) {
        server->reply(QStringLiteral("GET"), routeOf(QString::number(i)), FakeZrkReply::bytes(tall, "image/png"));
    }
    live();
    auto held = cache().hold(QStringLiteral("0"));
    // The pictures are loaded one after the other, which fixes their age: 1 is the oldest unheld
    // one. Ten of them take 62.5 MiB and fit, the eleventh brings 68.75 MiB and forces one out.
    // Picture 0 is held and does not count.
    for (int i = 1; i < 12; ++i) {
        const QString id = QString::number(i);
        ASSERT_TRUE(waitUntil([&] { return settled(id); })) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("0")); }));
    EXPECT_LE(cache().unheldBytes(), GraphicalSideDishCache::unheldBudgetBytes);
    EXPECT_LT(cache().entryCount(), 12u);
    // The held one stays; the oldest unheld one is loaded again when shown.
    EXPECT_EQ(cache().picture(QStringLiteral("0")).phase, Phase::ready);
    // Loading shows that the entry had been dropped and that this call has just started it anew; a
    // kept entry would be ready.
    EXPECT_EQ(cache().picture(QStringLiteral("1")).phase, Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("1")); }));
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("1")), 2);
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("0")), 1);
}

} // namespace
} // namespace orvento
