#include "support/fake_printing_service.h"

#include "core/errors.h"

namespace orvento::test {

Task<PrintingCapabilities> FakePrintingService::capabilities()
{
    ++capabilityCalls;
    if (auto failure = std::exchange(failCapabilities, std::nullopt)) {
        throw StateError(*failure);
    }
    co_return capabilitiesValue;
}

Task<std::vector<PrinterInfo>> FakePrintingService::listPrinters()
{
    ++listCalls;
    if (auto failure = std::exchange(failListPrinters, std::nullopt)) {
        throw StateError(*failure);
    }
    // A copy: QCoro's co_return of a named member would move it away, and the
    // list would be empty from the second call on.
    co_return std::vector<PrinterInfo>(printers);
}

Task<bool> FakePrintingService::printPdf(QString printerIdentifier, QString jobName, QByteArray pdf, PageFormat format)
{
    prints.push_back(Print{std::move(printerIdentifier), std::move(jobName), std::move(pdf), format});
    PrintAnswer answer;
    if (!printAnswers.empty()) {
        answer = printAnswers.front();
        printAnswers.pop_front();
    }
    if (answer.failure) {
        throw StateError(*answer.failure);
    }
    co_return answer.printed;
}

} // namespace orvento::test
