#pragma once

#include "core/async/task.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orvento {

// The component package's start-up: the text, monospace and icon fonts.
class QuarnComponents {
public:
    // One family and the font files that make it up.
    struct FontSource {
        QString family;
        QStringList files;
    };

    // Debian's stand-ins for the package's fonts, at their installed paths:
    // Noto Sans (four faces), Noto Sans Mono (two) and the Material icons.
    static std::vector<FontSource> defaultFontSources();

    // Loads every family of the table. A family that fails prints
    // "Quarn Components font loading error: " and the error to stderr; the
    // task still completes normally and the other families stay loaded.
    // Files loaded before are not loaded again. Afterwards the application
    // font is Noto Sans.
    static Task<void> initialize(std::vector<FontSource> sources = defaultFontSources());

    // The families loaded so far, by name of the table.
    static QStringList loadedFamilies();
};

} // namespace orvento
