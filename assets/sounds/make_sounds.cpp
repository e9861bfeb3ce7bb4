// Writes the display's eleven signal sounds into a folder as 01.wav to 11.wav:
// short, clearly different tones (single notes, chimes, rising and falling
// runs, beeps), 16-bit mono PCM at 22050 Hz.
// Run: orvento_make_sounds <folder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int rate = 22050;
constexpr double pi = 3.14159265358979323846;

struct Note {
    double frequency; // Hz; 0 is a pause
    double seconds;
};

struct Sound {
    std::vector<Note> notes;
    double overtone;  // share of the second harmonic
    double decay;     // per second; 0 holds the note (a beep)
};

// The notes, their timbre and their fade.
const Sound sounds[11] = {
    {{{880, 0.35}}, 0.2, 6},                                            // 01 one bell note
    {{{660, 0.18}, {880, 0.30}}, 0.2, 5},                               // 02 two-note chime up
    {{{988, 0.18}, {784, 0.30}}, 0.2, 5},                               // 03 two-note chime down
    {{{523, 0.12}, {659, 0.12}, {784, 0.25}}, 0.3, 4},                  // 04 rising triad
    {{{784, 0.12}, {659, 0.12}, {523, 0.25}}, 0.3, 4},                  // 05 falling triad
    {{{1200, 0.08}, {0, 0.06}, {1200, 0.08}}, 0.0, 0},                  // 06 double beep
    {{{1000, 0.07}, {0, 0.05}, {1000, 0.07}, {0, 0.05}, {1000, 0.07}}, 0.0, 0}, // 07 triple beep
    {{{440, 0.45}}, 0.5, 3},                                            // 08 low gong
    {{{1568, 0.25}}, 0.1, 10},                                          // 09 high ping
    {{{587, 0.10}, {880, 0.10}, {587, 0.10}, {880, 0.20}}, 0.2, 3},     // 10 alternating call
    {{{330, 0.20}, {0, 0.05}, {330, 0.30}}, 0.4, 0},                    // 11 low buzz twice
};

void put16(std::string &out, int value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::vector<std::int16_t> render(const Sound &sound)
{
    std::vector<std::int16_t> samples;
    for (const Note &note : sound.notes) {
        const int count = static_cast<int>(note.seconds * rate);
        const int ramp = rate / 200; // 5 ms in and out, so no note clicks
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / rate;
            double value = 0;
            if (note.frequency > 0) {
                value = std::sin(2 * pi * note.frequency * t) + sound.overtone * std::sin(4 * pi * note.frequency * t);
                value /= 1 + sound.overtone;
                value *= sound.decay > 0 ? std::exp(-sound.decay * t) : 1.0;
                value *= std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - i) / ramp});
            }
            samples.push_back(static_cast<std::int16_t>(std::lround(value * 0.6 * 32767)));
        }
    }
    return samples;
}

std::string wav(const std::vector<std::int16_t> &samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (std::int16_t sample : samples) {
        put16(out, sample);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (int i = 0; i < 11; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.wav", i + 1);
        const std::string path = std::string(argv[1]) + name;
        const std::string bytes = wav(render(sounds[i]));
        std::FILE *file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
