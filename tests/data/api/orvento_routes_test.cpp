/*
 * Pins the exact text of the relative paths and topics that OrventoRoutes builds. The first test
 * runs through a table of calls with plain and awkward arguments, while the second concentrates on
 * text arguments that hold reserved characters, non-ASCII letters or steps to a parent directory.
 * Both compare whole strings, so a changed prefix, a lost trailing slash or a different escape
 * fails.
 */
#include "data/api/orvento_routes.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(OrventoRoutesTest, BuildsEveryRouteOfTheWorkstation)
{
    // The routes are built while the table is filled. Letters, digits and the marks - . _ ~ pass
    // unescaped, as job-1.a_b~c shows, whereas ../x becomes ..%2Fx: only its slash is escaped,
    // which keeps the value inside one segment.
    const std::pair<QString, const char *> cases[] = {
        {OrventoRoutes::snapshot(7), "zrk/orvento/7"},
        {OrventoRoutes::snapshot(0), "zrk/orvento/0"},
        {OrventoRoutes::snapshot(42), "zrk/orvento/42"},
        {OrventoRoutes::overview(7), "zrk/orvento/7/overview"},
        {OrventoRoutes::changes(7), "zrk/orvento/7/changes"},
        {OrventoRoutes::commands(7), "zrk/orvento/7/commands"},
        {OrventoRoutes::archiveBons(7), "zrk/orvento/7/archive-bons"},
        {OrventoRoutes::archiveBonDocument(7, QStringLiteral("b-1")), "zrk/orvento/7/archive-bons/b-1/document"},
        {OrventoRoutes::statistics(7), "zrk/orvento/7/statistics"},
        {OrventoRoutes::menuOrders(7), "zrk/orvento/7/menu-orders"},
        {OrventoRoutes::menuOrdersDocument(7), "zrk/orvento/7/menu-orders/document"},
        {OrventoRoutes::messaging(7), "zrk/orvento/7/messaging"},
        {OrventoRoutes::articles(7), "zrk/orvento/7/articles"},
        {OrventoRoutes::cloud(7), "zrk/orvento/7/cloud"},
        {OrventoRoutes::heartbeat(7), "zrk/orvento/7/client/heartbeat"},
        {OrventoRoutes::release(7), "zrk/orvento/7/client/release"},
        {OrventoRoutes::setupWorkstations(), "zrk/orvento/setup/workstations"},
        {OrventoRoutes::update(), "zrk/update/orventoWindows"},
        {OrventoRoutes::updatePackage(QStringLiteral("13")), "zrk/update/orventoWindows/13"},
        {OrventoRoutes::printing(7), "zrk/orvento/7/printing"},
        {OrventoRoutes::printingJob(7, QStringLiteral("job-1.a_b~c")), "zrk/orvento/7/printing/jobs/job-1.a_b~c"},
        {OrventoRoutes::printingJob(7, QStringLiteral("../x")), "zrk/orvento/7/printing/jobs/..%2Fx"},
        {OrventoRoutes::printingJob(7, QStringLiteral("a?b#c")), "zrk/orvento/7/printing/jobs/a%3Fb%23c"},
        {OrventoRoutes::httpSnapshot(7), "zrk/v1/orvento/7"},
        {OrventoRoutes::documentsPrefix(7), "zrk/v1/orvento/7/documents/"},
        {OrventoRoutes::sideDishImage(7, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
         "zrk/v1/orvento/7/side-dish-images/0f8fad5b-d9cb-469f-a165-70867728950e"},
        {OrventoRoutes::file(QStringLiteral("gong.wav")), "zrk/files/gong.wav"},
        {OrventoRoutes::changesTopic(7), "ZRK/ORVENTO/7/CHANGES"},
        {OrventoRoutes::replyTopic(QStringLiteral("abc")), "ZRK/ORVENTO/abc"},
    };
    for (const auto &[route, expected] : cases) {
        EXPECT_EQ(route, QString::fromUtf8(expected));
    }
}

TEST(OrventoRoutesTest, ServerValuesStayOneSegment)
{
    EXPECT_EQ(OrventoRoutes::file(QStringLiteral("Glocke 1?.wav")), QStringLiteral("zrk/files/Glocke%201%3F.wav"));
    // The percent sign is escaped too, as %25. Left bare, a decoder could take it for the start of
    // an escape.
    EXPECT_EQ(OrventoRoutes::file(QStringLiteral("a#b%c.wav")), QStringLiteral("zrk/files/a%23b%25c.wav"));
    // Escaping works on the UTF-8 bytes, so the single letter ü gives two escapes, %C3 and %BC.
    EXPECT_EQ(OrventoRoutes::file(QStringLiteral("Tür.wav")), QStringLiteral("zrk/files/T%C3%BCr.wav"));
    EXPECT_EQ(OrventoRoutes::updatePackage(QStringLiteral("../13?x")), QStringLiteral("zrk/update/orventoWindows/..%2F13%3Fx"));
    EXPECT_EQ(OrventoRoutes::sideDishImage(7, QStringLiteral("../x?y")),
              QStringLiteral("zrk/v1/orvento/7/side-dish-images/..%2Fx%3Fy"));
    // With bare slashes the two steps up would cancel archive-bons and 7, and the path would
    // resolve to zrk/orvento/8/document, under number 8 instead of 7.
    EXPECT_EQ(OrventoRoutes::archiveBonDocument(7, QStringLiteral("../../8")),
              QStringLiteral("zrk/orvento/7/archive-bons/..%2F..%2F8/document"));
}

} // namespace
} // namespace orvento
