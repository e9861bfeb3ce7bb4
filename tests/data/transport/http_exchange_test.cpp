// The file download both transports share, tried through each of them
// against a server whose replies break off, stall or trickle.

#include "data/transport/http_exchange.h"

#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_client_session.h"

#include "support/fake_zrk_server.h"
#include "support/hostile_replies.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeZrkReply;

// The outcomes the table below tells apart; none stands for a download that succeeded.
enum class Failure { none, api, timeout, limit };

// An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the handler
// that catches it. A null pointer must be handled first, since rethrowing it is undefined.
Failure kindOf(const std::exception_ptr &error)
{
    if (!error) {
        return Failure::none;
    }
    try {
        std::rethrow_exception(error);
    } catch (const DownloadLimitError &) {
        return Failure::limit;
    } catch (const ApiException &) {
        return Failure::api;
    } catch (const TimeoutError &) {
        return Failure::timeout;
    } catch (...) {
        // An unexpected kind also maps to none. It does not pass as success, because the row that
        // expects none asks for a value too.
        return Failure::none;
    }
}

class DownloadFileTest : public ::testing::Test {
protected:
    // The server has to listen before makeTransport asks it for its address or port.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    std::unique_ptr<OrventoTransport> makeTransport(const QString &kind)
    {
        if (kind == QLatin1String("http")) {
            return std::make_unique<HttpTransport>(server.baseUrl(), 7, scheduler);
        }
        // The fixture runs no broker. The MQTT transport is not started either, and its downloads
        // reach the fake server through httpPort.
        MqttTransportSettings s;
        s.clientId = QStringLiteral("orvento-download-") + OrventoClientSession::id();
        s.host = QStringLiteral("127.0.0.1");
        s.mqttPort = 1;
        s.httpPort = server.httpPort();
        s.workstationId = 7;
        return std::make_unique<MqttTransport>(s, scheduler);
    }

    test::ManualScheduler scheduler;
    test::FakeZrkServer server{7};
};

TEST_F(DownloadFileTest, OnlyAWholeFileIsAFileOverEitherTransport)
{
    const QByteArray file(5000, 'w');
    // The declared length is independent of the body that follows, so a reply can promise 5000
    // bytes and carry 100.
    auto rawHead = [](qint64 declared) {
        return "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + QByteArray::number(declared) + "\r\n\r\n";
    };
    struct Row {
        const char *name;
        std::function<FakeZrkReply()> reply;
        Millis waitVirtual; // how far virtual time must move for the download to end
        std::optional<std::int64_t> maxBytes;
        Failure expected;
        QString message; // start of the failure's text
    };
    // Replies are made by functions, so each transport gets a fresh one. Rows with 0ms must end
    // through the reply itself, because virtual time stands still for them; the other two end
    // through a time limit. The cap row sends 5000 bytes against 4999, one too many.
    const std::vector<Row> rows = {
        {"whole file", [&] { return FakeZrkReply::bytes(file, "audio/wav"); }, 0ms, std::nullopt, Failure::none, ""},
        {"5,000 declared, 100 sent, closed",
         [&] {
             FakeZrkReply r;
             r.rawResponse = rawHead(5000) + file.left(100);
             return r;
         },
         0ms, std::nullopt, Failure::api, "Download fehlgeschlagen: zrk/files/gong.wav (unvollständig: "},
        {"5,000 declared, 100 sent, silent",
         [&] {
             // Unlike the row before, the connection stays open after 100 bytes, so no close tells
             // the client that the rest is missing and just the time limit can end the download.
             FakeZrkReply r = FakeZrkReply::bytes(file, "audio/wav");
             r.stallAfter = 100;
             r.declaredLength = 5000;
             return r;
         },
         16s, std::nullopt, Failure::timeout, "HTTP GET zrk/files/gong.wav: Zeitüberschreitung: keine Daten"},
        {"trickling past the whole limit", [&] { return test::hostile::trickle(file, 5); }, 61s, std::nullopt,
         Failure::timeout, "HTTP GET zrk/files/gong.wav: Zeitüberschreitung: Antwort nicht innerhalb von 60 s"},
        {"more than the cap", [&] { return FakeZrkReply::bytes(file, "audio/wav"); }, 0ms, 4999, Failure::limit,
         "Download abgebrochen, mehr als 4999 Bytes: zrk/files/gong.wav"},
        {"status 500", [&] { return FakeZrkReply::text(500, "kaputt"); }, 0ms, std::nullopt, Failure::api,
         "Download fehlgeschlagen: zrk/files/gong.wav"},
    };
    for (const QString &kind : {QStringLiteral("http"), QStringLiteral("mqtt")}) {
        // One transport serves all rows of its kind, so a failed download must leave it usable for
        // the next.
        auto transport = makeTransport(kind);
        for (const auto &row : rows) {
            SCOPED_TRACE(kind.toStdString() + ": " + row.name);
            // The reply has to be queued before the download starts, or the server would answer
            // without it.
            server.enqueue(QStringLiteral("GET"), QStringLiteral("zrk/files/gong.wav"), row.reply());
            auto outcome = test::startTask(transport->downloadBytes(QStringLiteral("zrk/files/gong.wav"), row.maxBytes));
            // The bytes come in real time: a limit re-armed by a late byte
            // needs virtual time beyond the row's figure, so time moves on
            // (up to four times as far) until the download has ended.
            const Millis step = 250ms;
            Millis moved{0};
            ASSERT_TRUE(test::waitUntil(
                [&]() {
                    // For the silent row this allows up to 64 s in steps of 250 ms. With 0ms the
                    // condition is false from the start and no timer is moved.
                    if (moved < row.waitVirtual * 4) {
                        scheduler.advance(step);
                        moved += step;
                    }
                    return outcome->done;
                },
                15000));
            EXPECT_EQ(kindOf(outcome->error), row.expected) << outcome->errorMessage().toStdString();
            if (row.expected == Failure::none) {
                ASSERT_TRUE(outcome->value);
                // The whole content is compared, not just the size.
                EXPECT_EQ(*outcome->value, file);
            } else {
                ASSERT_TRUE(outcome->error);
                QString text;
                try {
                    std::rethrow_exception(outcome->error);
                } catch (const OrventoError &e) {
                    // The text is reachable only through the exception itself. A failure that is
                    // no OrventoError is not caught here and would end the test with an error.
                    text = e.message();
                }
                // The start is enough, since the incomplete download adds details after its fixed
                // part.
                EXPECT_TRUE(text.startsWith(row.message)) << text.toStdString();
            }
        }
    }
}

} // namespace
} // namespace orvento
