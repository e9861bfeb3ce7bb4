#pragma once

#include "core/printing/printing_service.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace orvento::test {

// The platform's printing, scripted: capabilities and printers as set, a
// failure or an answer per call, and for prints per copy (one print call is
// one copy), every print recorded.
class FakePrintingService final : public PrintingService {
public:
    struct Print {
        QString printer;
        QString jobName;
        QByteArray bytes;
        PageFormat format;
    };
    // The answer of one print call: printed or not, or a failure.
    struct PrintAnswer {
        bool printed = true;
        std::optional<QString> failure;
    };

    PrintingCapabilities capabilitiesValue{true, true};
    std::vector<PrinterInfo> printers;
    // When set, the next call of that kind fails with StateError(text).
    std::optional<QString> failCapabilities;
    std::optional<QString> failListPrinters;
    // Answers for the next print calls, in order; then every print is printed.
    std::deque<PrintAnswer> printAnswers;

    int capabilityCalls = 0;
    int listCalls = 0;
    std::vector<Print> prints;

    Task<PrintingCapabilities> capabilities() override;
    Task<std::vector<PrinterInfo>> listPrinters() override;
    Task<bool> printPdf(QString printerIdentifier, QString jobName, QByteArray pdf, PageFormat format) override;
};

} // namespace orvento::test
