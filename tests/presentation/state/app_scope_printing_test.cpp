// The scope's own sessions print with the run's printers.

#include "channel/method_channel.h"
#include "core/printing/print_worker.h"
#include "presentation/state/session_fixture.h"
#include "support/fake_printing_service.h"
#include "support/fake_zrk_printing.h"
#include "support/scripted_printer_probe.h"

#include <gtest/gtest.h>

namespace orvento::test {
namespace {

class AppScopePrintingTest : public ScopeFixture {
protected:
    // Fills in only the store and the printers. Everything else keeps its default, so the scope
    // builds its sessions itself.
    void makePrintingScope(PrinterAccess printers)
    {
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.printers = printers;
        scope = std::make_unique<AppScope>(std::move(deps));
    }

    // Sets up one job that can find its printer: the target "Küche" is mapped to the Windows
    // printer "Kueche", and the service offers a printer of that name with the id "kueche". That
    // id is what a print is expected to name. The scope must be made after this, so that its
    // session finds the job and the printer.
    void addKitchenJob()
    {
        printing = std::make_unique<FakeZrkPrinting>(*server);
        printing->setConfiguration(Json{{"Targets", {"Küche"}}, {"WindowsPrinters", {{"Küche", "Kueche"}}}});
        FakeZrkPrinting::Job job;
        job.id = QStringLiteral("j1");
        job.target = QStringLiteral("Küche");
        job.data = QByteArray("%PDF-1.4\n% Bon\n%%EOF\n");
        printing->addJob(job);
        service.printers = {PrinterInfo{QStringLiteral("kueche"), QStringLiteral("Kueche"), false, true}};
    }

    std::unique_ptr<FakeZrkPrinting> printing;
    FakePrintingService service;
    ScriptedPrinterProbe probe;
    // Uses the probe's messenger in its initializer, so the probe has to be declared before it.
    channel::MethodChannel channel{printerChannelName, channel::StandardMethodCodec(), probe.messenger()};
};

TEST_F(AppScopePrintingTest, WithTheRunsPrintersASessionPrintsKitchenReceipts)
{
    addKitchenJob();
    saveConfig(httpConfig(*server));
    makePrintingScope(PrinterAccess{&service, &channel});
    ASSERT_TRUE(waitUntil([&] { return !printing->finishes().empty(); }, 10000));
    EXPECT_EQ(printing->finishes().at(0).outcome, QStringLiteral("printed"));
    ASSERT_EQ(service.prints.size(), 1u);
    EXPECT_EQ(service.prints[0].printer, QStringLiteral("kueche"));
    const ClientConfig config = httpConfig(*server);
    const QString bindingsKey = QStringLiteral("orvento.printers.") + printerScope(config);
    PrintWorker &worker = scope->session().get()->printing();
    // The finish can reach the server while the worker is still busy with its round, so the
    // bindings are saved only once it is idle.
    ASSERT_TRUE(waitUntil([&] { return !worker.status().busy; }));
    ASSERT_NO_THROW(test::resultOf(worker.saveBindings({})));
    // Even empty bindings leave an entry, under a key made from the configuration's printer scope.
    EXPECT_TRUE(prefs->getString(bindingsKey)) << "the bindings live in the installation's preferences";
}

TEST_F(AppScopePrintingTest, WithoutPrintersASessionPrintsNothing)
{
    addKitchenJob();
    saveConfig(httpConfig(*server));
    makePrintingScope(PrinterAccess{});
    ASSERT_TRUE(waitUntil([&] { return live(); }, 10000));
    // There is no event to wait for when nothing should happen, so a live session gets 300 ms in
    // which it could have started printing.
    test::spin(300);
    EXPECT_TRUE(printing->claims().empty());
    // Stricter than claiming nothing: the list of jobs is not even requested.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), server->route(QStringLiteral("/printing/jobs"))), 0);
}

} // namespace
} // namespace orvento::test
