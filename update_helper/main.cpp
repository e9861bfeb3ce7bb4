// quarn_orvento_update --request-file PATH
//
// Installs a verified update package over the installation this program lies
// in. The display writes the request ("target", "processId", "sha256",
// "build") into the update folder beside "package.zip", starts this program
// and waits for its result "install-result.json" in the same folder:
// {"status": "ready"} once nothing of the running display is needed any
// more, or {"status": "failed", "message": ...}. After "ready" the display
// ends; this program then swaps the installation folder for the unpacked
// package, keeping the old one as target + ".previous", starts the new
// program and ends. A failure after "ready" restores the old folder and
// starts the old program again. Its own log is "helper.log" in the update
// folder.

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Bounds the request and also the package's manifest, which checkTree() reads with the same limit.
constexpr std::size_t maxRequestBytes = 64 * 1024;
constexpr std::size_t maxEntries = 20000;
// 2 GiB over the whole archive, counted by unpack() on the bytes it really decompresses, not on
// the sizes the archive states.
constexpr std::uint64_t maxUnpackedBytes = 2ULL * 1024 * 1024 * 1024;
// How long main() waits, in milliseconds, for the display to end after "ready".
constexpr int displayEndMs = 60000;

// A refusal or failure with the German reason for the display.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Null until main() knows the update folder, and still null if the log cannot be opened; logLine()
// then does nothing.
std::FILE *logFile = nullptr;

void logLine(const std::string &text)
{
    if (!logFile) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::fprintf(logFile, "%s %s\n", stamp, text.c_str());
    std::fflush(logFile);
}

// Reads errno, so it has to be called before another library call can change it.
std::string systemText() { return std::strerror(errno); }

// Resolves links and relative parts. An empty result means the path does not exist or cannot be
// resolved, and the callers test for that.
std::string realPath(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return {};
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// "/opt/orvento" gives "/opt" and "/opt" gives "/"; a path without a slash comes back whole.
std::string parentOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The cache folder of an installation, by the display's own rule.
std::string cacheFolderOf(const std::string &target)
{
    // "/opt/Orvento/Windows" leads to "/opt/Orvento/Updates/Client", outside the target, while
    // "/opt/orvento" leads to "/opt/orvento/Updates/Client", inside it. In the second case main()
    // has to carry the cache over when it swaps the folders.
    const std::string base = lower(target).ends_with("/orvento/windows") ? parentOf(target) : target;
    return base + "/Updates/Client";
}

bool isDigits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Capitals are refused because the text is compared as it stands with the output of sha256OfFile()
// and with a folder name.
bool isLowerHex64(const std::string &text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes the result beside the request, in one step.
void writeResult(const std::string &folder, const Json &result)
{
    // The text goes to a temporary name first and is then renamed, so a waiting reader finds
    // either no new result or a whole one. A leftover temporary file is removed beforehand, since
    // O_EXCL would fail on it. Errors are logged and not passed to the caller.
    const std::string temporary = folder + "/install-result.json.tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine("Ergebnis kann nicht geschrieben werden: " + systemText());
        return;
    }
    const std::string text = result.dump();
    // The data is forced to disk before the rename, so the final name does not come to stand for a
    // file whose content was lost in a crash.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), (folder + "/install-result.json").c_str()) != 0) {
        logLine("Ergebnis kann nicht geschrieben werden: " + systemText());
        ::unlink(temporary.c_str());
    }
}

std::string readSmallFile(const std::string &path, std::size_t limit)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the check for a regular file then
    // refuses. O_NOFOLLOW refuses a link as the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Failure("Update-Anfrage kann nicht gelesen werden.");
    }
    struct stat info {};
    // Type and size are taken from the open descriptor, so they belong to the very file that is
    // read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
        ::close(fd);
        throw Failure("Update-Anfrage ist ungültig.");
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(text.size())) {
        throw Failure("Update-Anfrage kann nicht gelesen werden.");
    }
    return text;
}

std::string sha256OfFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Failure("Update-Paket fehlt.");
    }
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // The package is hashed in pieces of 1 MiB, so its size does not decide how much memory is
    // needed.
    std::vector<char> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    // got is 0 at the end of the file and negative after a read error; the error is thrown once
    // descriptor and context are released.
    if (got < 0) {
        throw Failure("Update-Paket kann nicht gelesen werden.");
    }
    static const char *hex = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, the high half first: 0xAF becomes "af". The 32 bytes of SHA-256
    // make the 64 characters isLowerHex64() expects.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// An entry name that stays inside the staging folder.
bool safeName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    // One slash at the end marks a folder and is taken off before the segments are checked. "lib/"
    // passes, but "lib//" leaves "lib/", whose last segment is empty.
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    if (body.empty()) {
        return false;
    }
    std::size_t start = 0;
    // The comparison includes the end of the text, so an empty segment after a final slash is
    // still looked at and refused.
    while (start <= body.size()) {
        const auto end = body.find('/', start);
        const std::string segment = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// Opens (making it when missing) the folder of path below root, one
// segment at a time, never through a link.
int openFolder(int root, const std::string &path)
{
    // A duplicate is walked, so the loop can close each folder it leaves without closing the
    // caller's root. The descriptor returned belongs to the caller.
    int current = ::dup(root);
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(start, end - start);
        // An existing name is accepted here because entries share folders. If it is not a folder,
        // or is a link, the openat below fails.
        if (::mkdirat(current, segment.c_str(), 0755) != 0 && errno != EEXIST) {
            ::close(current);
            throw Failure("Update-Paket kann nicht entpackt werden: " + systemText());
        }
        const int next = ::openat(current, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        if (next < 0) {
            throw Failure("Update-Paket ist ungültig: Ordner " + path);
        }
        current = next;
        start = end + 1;
    }
    return current;
}

// Writes the archive's entries below the staging folder, which must exist. A failure throws and
// leaves what was unpacked so far; main() then removes the staging folder.
void unpack(const std::string &package, const std::string &staging)
{
    int error = 0;
    zip_t *archive = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        throw Failure("Update-Paket ist kein gültiges ZIP-Archiv.");
    }
    struct Closer {
        zip_t *a;
        // Closes the archive without writing anything back, on every way out of the function.
        ~Closer() { zip_discard(a); }
    } closer{archive};
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::size_t>(count) > maxEntries) {
        throw Failure("Update-Paket hat zu viele Einträge.");
    }
    const int root = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) {
        throw Failure("Update kann nicht vorbereitet werden: " + systemText());
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } rootCloser{root};

    std::set<std::string> seen;
    std::uint64_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw Failure("Update-Paket ist beschädigt.");
        }
        const std::string name = stat.name;
        if (!safeName(name)) {
            throw Failure("Update-Paket enthält einen unzulässigen Namen: " + name);
        }
        const bool folder = name.back() == '/';
        // The key has no final slash, so "lib" as a file and "lib/" as a folder count as the same
        // name and the second one is refused.
        const std::string key = folder ? name.substr(0, name.size() - 1) : name;
        if (!seen.insert(key).second) {
            throw Failure("Update-Paket enthält einen Namen doppelt: " + key);
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
        mode_t mode = folder ? 0755 : 0644;
        if (system == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits are the file mode: 0x81ED0000 gives
            // 0100755, a regular file with 0755. A type of 0 means the archive states none and is
            // accepted; links and devices are refused.
            const mode_t unixMode = static_cast<mode_t>(attributes >> 16);
            const mode_t type = unixMode & S_IFMT;
            if (type != 0 && type != (folder ? S_IFDIR : S_IFREG)) {
                throw Failure("Update-Paket enthält einen unzulässigen Eintrag: " + name);
            }
            // Of the archive's permissions just the question of execution is kept: a file with
            // 0700 becomes 0755, one with 0640 becomes 0644, and a set-user-ID bit is dropped.
            mode = (folder || (unixMode & 0111)) ? 0755 : 0644;
        }
        if (folder) {
            ::close(openFolder(root, key));
            continue;
        }
        const auto slash = key.rfind('/');
        // The parent folders are made on demand, since an archive may list a file before its
        // folder or leave the folder out.
        const int parent = slash == std::string::npos ? ::dup(root) : openFolder(root, key.substr(0, slash));
        const std::string leaf = slash == std::string::npos ? key : key.substr(slash + 1);
        // O_EXCL makes a name that already exists an error instead of overwriting it. The umask
        // can cut the mode given here, so it is set again on the open file.
        const int out = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        ::close(parent);
        if (out < 0) {
            throw Failure("Update-Paket kann nicht entpackt werden: " + key);
        }
        struct OutCloser {
            int fd;
            ~OutCloser() { ::close(fd); }
        } outCloser{out};
        ::fchmod(out, mode);
        zip_file_t *entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!entry) {
            throw Failure("Update-Paket ist beschädigt: " + key);
        }
        zip_int64_t got = 0;
        while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
            // total runs on across the entries and is checked before the piece is written, so no
            // more than the limit reaches the disk.
            total += static_cast<std::uint64_t>(got);
            if (total > maxUnpackedBytes) {
                zip_fclose(entry);
                throw Failure("Update-Paket ist entpackt zu groß.");
            }
            if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
                zip_fclose(entry);
                throw Failure("Update kann nicht entpackt werden: " + systemText());
            }
        }
        zip_fclose(entry);
        // A negative count stands for damaged data, including content that does not match the
        // entry's stored checksum.
        if (got < 0) {
            throw Failure("Update-Paket ist beschädigt: " + key);
        }
    }
}

// Uses lstat, so a link to a program does not count; the execute bit looked at is the owner's.
bool executableFile(const std::string &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// The package must bring this helper along with the display, because the swap replaces the folder
// both lie in and the next update is run from there.
void checkTree(const std::string &staging, const std::string &build)
{
    for (const char *program : {"quarn_orvento", "quarn_orvento_update"}) {
        if (!executableFile(staging + "/" + program)) {
            throw Failure(std::string("Update-Paket ist unvollständig: ") + program + " fehlt.");
        }
    }
    struct stat info {};
    const std::string library = staging + "/" + ORVENTO_APP_LIBRARY;
    if (::lstat(library.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Failure(std::string("Update-Paket ist unvollständig: ") + ORVENTO_APP_LIBRARY + " fehlt.");
    }
    Json manifest;
    try {
        // A missing, oversized or malformed manifest ends in the same message, as the catch also
        // takes the Failure from readSmallFile().
        manifest = Json::parse(readSmallFile(staging + "/update-manifest.json", maxRequestBytes));
    } catch (const std::exception &) {
        throw Failure("Update-Paket ist unvollständig: update-manifest.json fehlt oder ist ungültig.");
    }
    if (!manifest.is_object() || !manifest.contains("platform") || manifest["platform"] != ORVENTO_PLATFORM) {
        throw Failure("Das Update-Paket ist nicht für diese Plattform bestimmt.");
    }
    // build is a string, so the manifest must hold "42" for the request's "42"; the number 42 does
    // not match.
    if (!manifest.contains("build") || manifest["build"] != build) {
        throw Failure("Update-Paket gehört zu einem anderen Build.");
    }
}

void startProgram(const std::string &program)
{
    // The child gets a session of its own and the program's folder as working directory. If that
    // or the exec fails it leaves by _exit, so it runs none of the exit handlers copied from this
    // process. The parent logs right after the fork and does not wait.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const std::string folder = parentOf(program);
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        char *const arguments[] = {const_cast<char *>(program.c_str()), nullptr};
        ::execv(program.c_str(), arguments);
        ::_exit(127);
    }
    if (child < 0) {
        logLine("Programm kann nicht gestartet werden: " + systemText());
    } else {
        logLine("Programm gestartet: " + program + " (PID " + std::to_string(child) + ")");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The parent is held from the very start, so a process id used again
    // later cannot stand in for it.
    const pid_t parent = ::getppid();
    // A pidfd becomes readable when its process ends, which is what the poll further down waits
    // for. A negative value is tested later, where the refusal can be written to the result file.
    const int parentFd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));

    // Until the update folder is known there is nowhere to put a result, so these errors go to
    // standard error with exit code 2; later failures end with 1.
    if (argc != 3 || std::string(argv[1]) != "--request-file") {
        std::fprintf(stderr, "Aufruf: quarn_orvento_update --request-file PFAD\n");
        return 2;
    }
    const std::string requestFile = realPath(argv[2]);
    if (requestFile.empty()) {
        std::fprintf(stderr, "Update-Anfrage fehlt: %s\n", argv[2]);
        return 2;
    }
    std::string updateFolder = parentOf(requestFile);
    logFile = std::fopen((updateFolder + "/helper.log").c_str(), "a");
    logLine("Start: " + requestFile);

    std::string staging;
    std::string target;
    try {
        Json request;
        try {
            request = Json::parse(readSmallFile(requestFile, maxRequestBytes));
        } catch (const Json::exception &) {
            throw Failure("Update-Anfrage ist kein gültiges JSON.");
        }
        // The types are checked before the values are fetched, so a wrong type gives this message
        // and not a JSON exception's text.
        if (!request.is_object() || !request.contains("target") || !request["target"].is_string() ||
            !request.contains("processId") || !request["processId"].is_number_integer() || !request.contains("sha256") ||
            !request["sha256"].is_string() || !request.contains("build") || !request["build"].is_string()) {
            throw Failure("Update-Anfrage ist unvollständig.");
        }
        const std::string self = realPath("/proc/self/exe");
        target = realPath(request["target"].get<std::string>());
        // Both paths are resolved, so an installation reached through a link still matches. The
        // target has to be the folder this very program lies in.
        if (self.empty() || target.empty() || target != parentOf(self)) {
            throw Failure("Die Update-Anfrage gilt einer anderen Installation.");
        }
        // The process named in the request must be the one held by parentFd, otherwise the wait
        // below would be for a different program than the display that asked.
        if (request["processId"].get<long long>() != static_cast<long long>(parent) || parentFd < 0) {
            throw Failure("Die Update-Anfrage stammt nicht vom aufrufenden Programm.");
        }
        const std::string sha = request["sha256"].get<std::string>();
        const std::string build = request["build"].get<std::string>();
        if (!isLowerHex64(sha) || !isDigits(build)) {
            throw Failure("Update-Anfrage ist ungültig.");
        }
        // The folder carries the package's checksum as its name, which ties request, folder and
        // package together. It must be a real folder of this user with exactly mode 0700.
        const std::string expectedFolder = cacheFolderOf(target) + "/" + sha;
        struct stat folderInfo {};
        if (updateFolder != expectedFolder || ::lstat(expectedFolder.c_str(), &folderInfo) != 0 ||
            !S_ISDIR(folderInfo.st_mode) || folderInfo.st_uid != ::getuid() || (folderInfo.st_mode & 07777) != 0700) {
            throw Failure("Die Update-Anfrage liegt nicht im geschützten Update-Ordner.");
        }
        if (sha256OfFile(updateFolder + "/package.zip") != sha) {
            throw Failure("Prüfsumme des Update-Pakets stimmt nicht.");
        }

        // Staging lies beside the target because rename works within one file system only. mkdtemp
        // replaces the X's in the string itself; if it fails the string is emptied, so the handler
        // below has nothing to remove. It creates the folder with 0700, hence the chmod.
        staging = target + ".staging-XXXXXX";
        if (!::mkdtemp(staging.data())) {
            staging.clear();
            throw Failure("Update kann nicht vorbereitet werden: " + systemText());
        }
        ::chmod(staging.c_str(), 0755);
        unpack(updateFolder + "/package.zip", staging);
        checkTree(staging, build);
        // The installation's own settings stay those of the old folder.
        const std::string settings = "/quarn_mqtt_config.json";
        // The package's copy goes first, since copy_file refuses an existing destination. If the
        // old folder has no settings, the new one has none either.
        fs::remove(staging + settings);
        if (fs::exists(target + settings)) {
            fs::copy_file(target + settings, staging + settings);
        }
        logLine("Paket geprüft und entpackt: " + staging);
    } catch (const std::exception &e) {
        // Up to here the installation has not been changed, so clearing the staging folder is
        // enough and the display can run on.
        logLine(std::string("Abgelehnt: ") + e.what());
        if (!staging.empty()) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
        }
        writeResult(updateFolder, Json{{"status", "failed"}, {"message", e.what()}});
        return 1;
    }

    writeResult(updateFolder, Json{{"status", "ready"}});
    logLine("Bereit; warte auf das Ende der Anzeige.");
    pollfd wait{parentFd, POLLIN, 0};
    // 1 means the display has ended; 0 is the time-out and -1 an error, and both give up with the
    // old installation still in place.
    if (::poll(&wait, 1, displayEndMs) != 1) {
        logLine("Die Anzeige wurde nicht beendet.");
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        writeResult(updateFolder, Json{{"status", "failed"}, {"message", "Orvento wurde nicht beendet."}});
        return 1;
    }

    const std::string previous = target + ".previous";
    // Tests whether the cache path starts with the target: true for "/opt/orvento", false for
    // "/opt/Orvento/Windows".
    const bool cacheInside = cacheFolderOf(target).rfind(target + "/", 0) == 0;
    bool swapped = false;
    try {
        std::error_code ignored;
        // The copy kept by an earlier update has to go first, as a folder cannot be renamed onto
        // one that is not empty.
        fs::remove_all(previous, ignored);
        if (::rename(target.c_str(), previous.c_str()) != 0) {
            throw Failure("Alte Installation kann nicht beiseitegelegt werden: " + systemText());
        }
        // Set once the old folder has moved, so the handler knows whether there is something to
        // put back.
        swapped = true;
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            throw Failure("Neue Installation kann nicht eingesetzt werden: " + systemText());
        }
        if (cacheInside) {
            // The cache moves on with the installation, so the result is
            // found again.
            if (::rename((previous + "/Updates").c_str(), (target + "/Updates").c_str()) != 0) {
                throw Failure("Update-Ordner kann nicht übernommen werden: " + systemText());
            }
            updateFolder = target + updateFolder.substr(target.size());
        }
    } catch (const std::exception &e) {
        logLine(std::string("Austausch fehlgeschlagen: ") + e.what());
        if (swapped) {
            std::error_code ignored;
            if (fs::exists(previous)) {
                // If the new folder is already in place it is moved back to the staging name,
                // which frees the target for the old one. The staging folder is deleted after
                // that.
                if (fs::exists(target)) {
                    fs::rename(target, staging, ignored);
                }
                fs::rename(previous, target, ignored);
            }
        }
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        // Written after the old folder is back, because updateFolder may lie inside it and would
        // not exist before.
        writeResult(updateFolder, Json{{"status", "failed"}, {"message", e.what()}});
        // The display ended on "ready", so the old program is started again to leave the user with
        // a running one.
        startProgram(target + "/quarn_orvento");
        return 1;
    }
    logLine("Installation ausgetauscht; alte Fassung in " + previous);
    // The path is the same as before the swap but now leads to the new program. The old folder
    // stays until the next update removes it.
    startProgram(target + "/quarn_orvento");
    return 0;
}
