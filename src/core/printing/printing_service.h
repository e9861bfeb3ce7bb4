#pragma once

#include "core/async/task.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace orvento {

// A page size with its four margins, in points (1/72 inch).
struct PageFormat {
    double width = 0;
    double height = 0;
    double marginLeft = 0;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;

    // 210 x 297 mm with 2 cm on every side: the kitchen receipt's page.
    static PageFormat a4WithTwoCentimetreMargins();

    bool operator==(const PageFormat &) const = default;
};

// One printer installed on this machine.
struct PrinterInfo {
    QString identifier;
    // The identifier when the system gives no name of its own.
    QString name;
    bool isDefault = false;
    bool isAvailable = false;

    bool operator==(const PrinterInfo &) const = default;
};

struct PrintingCapabilities {
    bool canDirectPrint = false; // prints to a named printer without a dialog
    bool canListPrinters = false;

    bool operator==(const PrintingCapabilities &) const = default;
};

// The platform's printing: what it can do, its installed printers and the
// direct print of a PDF document on one of them, with the printer's own
// settings and the document's layout as it is.
class PrintingService {
public:
    virtual ~PrintingService() = default;

    virtual Task<PrintingCapabilities> capabilities() = 0;
    virtual Task<std::vector<PrinterInfo>> listPrinters() = 0;
    // Whether the service reports the document as printed.
    virtual Task<bool> printPdf(QString printerIdentifier, QString jobName, QByteArray pdf, PageFormat format) = 0;
};

} // namespace orvento
