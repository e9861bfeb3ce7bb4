// A stand-in for the update helper whose behaviour the test chooses with
// the first argument; the rest is the helper's own command line
// ("--request-file" PATH). It writes its result beside the request file.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void writeResult(const std::string &folder, const std::string &text)
{
    const std::string temporary = folder + "/install-result.json.tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), (folder + "/install-result.json").c_str());
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void hang()
{
    for (;;) {
        sleepMs(1000);
    }
}

void out(const std::string &text)
{
    ::write(1, text.data(), text.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::string(argv[2]) != "--request-file") {
        return 64;
    }
    const std::string mode = argv[1];
    const std::string request = argv[3];
    const std::string folder = request.substr(0, request.rfind('/'));

    if (mode == "ready") {
        out("Paket geprüft\n");
        sleepMs(200);
        writeResult(folder, R"({"status": "ready"})");
        return 0;
    }
    if (mode == "failed") {
        writeResult(folder, R"({"status": "failed", "message": "Paket beschädigt"})");
        hang();
    }
    if (mode == "failed-without-message") {
        writeResult(folder, R"({"status": "failed"})");
        hang();
    }
    if (mode == "half-then-ready") {
        {
            std::ofstream half(folder + "/install-result.json", std::ios::trunc);
            half << R"({"status": "rea)";
        }
        sleepMs(400);
        writeResult(folder, R"({"status": "ready"})");
        hang();
    }
    if (mode == "exit-1") {
        ::write(2, "kaputt\n", 7);
        return 1;
    }
    if (mode == "flood") {
        const std::string line(999, 'x');
        for (int i = 0; i < 70; ++i) {
            out(line + "\n");
        }
        return 3;
    }
    if (mode == "split-character") {
        // "Grüße" with the two bytes of "ü" in two writes.
        out("Gr\xC3");
        sleepMs(300);
        out("\xBC\xC3\x9F" "e");
        sleepMs(300);
        return 0;
    }
    if (mode == "stale-ready") {
        // Waits for ever unless someone else has written a result.
        hang();
    }
    if (mode == "hang") {
        hang();
    }
    return 65;
}
