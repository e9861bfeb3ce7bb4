// Peak memory of reading a 4,000-bon snapshot (about 40 MB) and the memory
// the records hold afterwards, each against the size of the JSON text. The
// text is written to a file first; a fresh process (this program again) reads
// it, so the generator's memory is not counted. The display's way (straight
// from the text into the records) is measured beside the way through a
// parsed document.

#include "data/models/snapshot.h"
#include "snapshot_text.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoll(line.substr(prefix.size())) * 1024;
        }
    }
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs sets the peak back to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// roomy: the text arrives in a buffer with room for the parser's padding
// (no copy); otherwise in a buffer of its exact size (the document way makes
// one padded copy, the text way copies only a piece that ends too close to
// the buffer's end).
enum class Way { text, document };

int readAndReport(const char *path, bool roomy, Way way)
{
    malloc_trim(0);
    const long long before = statusBytes("VmRSS");
    resetPeak();
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    QByteArray text;
    if (roomy) {
        const auto size = file.size();
        text.reserve(size + 64);
        text.resize(size);
        if (file.read(text.data(), size) != size) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 1;
        }
    } else {
        text = file.readAll();
        text.squeeze();
    }
    file.close();
    const double size = static_cast<double>(text.size());
    orvento::Snapshot snapshot;
    long long parsePeak = 0;
    long long afterParse = 0;
    if (way == Way::text) {
        // As a reply is read: straight from the text, which is dropped once
        // the records are read.
        orvento::SnapshotReader reader(text);
        text = QByteArray();
        reader.readBons(std::numeric_limits<std::size_t>::max());
        if (reader.failed()) {
            std::fprintf(stderr, "the text was not read\n");
            return 1;
        }
        snapshot = std::move(reader).take();
    } else {
        orvento::JsonError error = orvento::JsonError::none;
        auto document = orvento::JsonDocument::parse(text, &error);
        if (!document) {
            std::fprintf(stderr, "parse failed: %s\n", orvento::jsonErrorText(error).toUtf8().constData());
            return 1;
        }
        parsePeak = statusBytes("VmHWM");
        // A transport hands the text on once it is parsed.
        text = QByteArray();
        malloc_trim(0);
        afterParse = statusBytes("VmRSS");
        snapshot = orvento::Snapshot::fromJson(orvento::JsonReader(std::move(document)));
    }
    const long long peak = statusBytes("VmHWM");
    malloc_trim(0);
    const long long held = statusBytes("VmRSS");
    std::printf("%s, %s\njson bytes: %.1f MB, bons: %zu\n",
                way == Way::text ? "read straight from the text" : "read through a parsed document",
                roomy ? "text with room for the padding"
                : way == Way::text ? "text in a buffer of its exact size (only a piece at its end is copied)"
                                   : "text in a buffer of its exact size (one padded copy)",
                size / 1e6, snapshot.bons().size());
    std::printf("peak while reading: %.1f MB, ratio to the JSON %.2f (goal <= 2.5)\n", (peak - before) / 1e6,
                (peak - before) / size);
    if (way == Way::document) {
        std::printf("of which the parse: peak %.1f MB (text, structure index, document); the document alone %.1f MB\n",
                    (parsePeak - before) / 1e6, (afterParse - before) / 1e6);
    }
    std::printf("records held afterwards: %.1f MB, ratio to the JSON %.2f (goal <= 1.5)\n", (held - before) / 1e6,
                (held - before) / size);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--read") == 0) {
        return readAndReport(argv[2], std::strcmp(argv[3], "roomy") == 0,
                             std::strcmp(argv[4], "text") == 0 ? Way::text : Way::document);
    }
    const int bons = argc > 1 ? std::atoi(argv[1]) : 4000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snapshot.json"));
    {
        const std::string text = orvento::bench::snapshotText(bons);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) !=
                                                    static_cast<qint64>(text.size())) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    std::fflush(stdout);
    const QByteArray local = path.toLocal8Bit();
    int failures = 0;
    for (const char *way : {"text", "document"}) {
        for (const char *mode : {"roomy", "exact"}) {
            const pid_t child = fork();
            if (child == 0) {
                execl("/proc/self/exe", argv[0], "--read", local.constData(), mode, way, static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(child, &status, 0);
            failures += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
    }
    return failures;
}
