/*
 * Loads side dish pictures into bon line tiles from a fake server and checks the shared load, the
 * size toggle and the reload after a failure. A test first sets the server's replies, then calls
 * live() to get a scope with a session, and only then builds tiles, because they take their
 * pictures from that scope. Loading runs asynchronously, so the tests wait for a phase before they
 * look at sizes or names.
 */
#include "presentation/widgets/graphical_side_dish_image.h"

#include "presentation/widgets/bon_line_tile.h"

#include "presentation/state/session_fixture.h"
#include "support/picture_bytes.h"
#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::pngBytes;
using test::presentationOf;
using test::Screen;
using test::waitUntil;
using Phase = SideDishPicture::Phase;

QString routeOf(const QString &id) { return QStringLiteral("zrk/orvento/7/side-dish-images/") + id; }

class GraphicalSideDishImageTest : public test::ScopeFixture {
protected:
    // The configuration for the fake server has to be saved before the scope is made. The session
    // appears some time later, hence the wait.
    void live()
    {
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return scope->session().get() != nullptr; }));
    }

    // Hands each tile the scope's one picture source; this is what lets two tiles with the same
    // line id share a request. Needs live() to have run.
    BonLineTile *tileFor(const QString &id, const Presentation &presentation)
    {
        LineTileInputs in;
        in.line = test::makeLine({{"Id", id.toStdString()}, {"HasGraphicalSideDish", true}, {"Description", "Bild"}});
        auto *tile = new BonLineTile;
        tile->setSideDishPictures(&scope->sideDishPictures());
        tile->setModel(LineTileModel::of(in, OrventoTheme::fromPresentation(presentation)));
        return tile;
    }
};

TEST_F(GraphicalSideDishImageTest, TwoTilesOfOneLineLoadOnceAndTheToggleMinimises)
{
    const Presentation p = presentationOf({{"LineHeight", 60}});
    server->reply(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(pngBytes(200, 120), "image/png"));
    live();
    auto *board = new QWidget;
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    BonLineTile *first = tileFor(QStringLiteral("l1"), p);
    BonLineTile *second = tileFor(QStringLiteral("l1"), p);
    column->addWidget(first);
    column->addWidget(second);
    // Takes up the spare height, so the tiles are not stretched and the picture heights below come
    // from the tiles themselves.
    column->addStretch();
    Screen screen(board, QSize(340, 400), buildOrventoThemeData(p));
    GraphicalSideDishImage *picture = first->sideDishPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->accessibleName(), "Bild wird geladen …");
    ASSERT_TRUE(waitUntil([&] { return picture->phase() == Phase::ready; }));
    screen.settle();
    screen.grab(QStringLiteral("side_dish_pictures"));
    // Two tiles show the line, but the route was asked for once.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 1);
    EXPECT_EQ(picture->height(), 120);
    EXPECT_EQ(picture->accessibleName(), "Grafik minimieren");

    // toggleRect() is relative to the picture, so the picture's place on the screen is added to
    // get the point to tap.
    screen.tap(screen.geometryOf(picture).topLeft() + picture->toggleRect().center().toPoint());
    screen.settle();
    EXPECT_TRUE(picture->minimized());
    EXPECT_EQ(picture->height(), 46); // LineHeight 60 is held at 50
    EXPECT_EQ(picture->accessibleName(), "Grafik erweitern");
    // The loaded picture is shared, the minimised state is not: it belongs to the single tile.
    EXPECT_FALSE(second->sideDishPicture()->minimized());
    screen.grab(QStringLiteral("side_dish_pictures_minimised"));

    // Another line in the same tile shows at full height again.
    picture->setLine(QStringLiteral("l2"), Qt::black);
    EXPECT_FALSE(picture->minimized());
}

TEST_F(GraphicalSideDishImageTest, AFailureOffersAReloadThatLoadsAgain)
{
    // The queued reply serves the first request only; its bytes are no picture, so the load fails
    // although the server answered. Later requests get the standing PNG reply from the next line.
    server->enqueue(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes("kein Bild"));
    server->reply(QStringLiteral("GET"), routeOf("l1"), FakeZrkReply::bytes(pngBytes(40, 20), "image/png"));
    live();
    BonLineTile *tile = tileFor(QStringLiteral("l1"), Presentation::defaults());
    Screen screen(tile, QSize(340, 80));
    GraphicalSideDishImage *picture = tile->sideDishPicture();
    ASSERT_TRUE(waitUntil([&] { return picture->phase() == Phase::failed; }));
    screen.settle();
    screen.grab(QStringLiteral("side_dish_reload"));
    EXPECT_EQ(picture->accessibleName(), "Bild nicht verfügbar – erneut laden");
    test::spin(50);
    // Still one request after the event loop has run for a while: a failed load is not repeated
    // until the user asks for it.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 1);
    screen.tap(screen.geometryOf(picture).topLeft() + picture->reloadRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return picture->phase() == Phase::ready; }));
    // The failure was not kept as the final result; the tap sent a second request, and that one
    // succeeded.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), routeOf("l1")), 2);
}

} // namespace
} // namespace orvento
