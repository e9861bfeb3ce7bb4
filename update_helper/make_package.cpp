// orvento_make_package FOLDER OUTPUT PLATFORM BUILD
//
// Makes the update package of an installation folder: writes its manifest
// "update-manifest.json" (platform and build) into the folder, packs the
// folder's content into OUTPUT as a ZIP archive with the files' Unix modes
// and prints the package's SHA-256 and size, as the server's update
// description needs them. The deployment file quarn_mqtt_config.json is left
// out: an installation keeps its own.

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "Aufruf: orvento_make_package ORDNER PAKET PLATTFORM BUILD\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const std::string output = argv[2];
    {
        // Written before the folder is walked, so the manifest is packed like any other file; an
        // earlier one is overwritten. The enclosing block closes the stream, which flushes the
        // JSON to disk before anything reads it.
        std::ofstream manifest(folder / "update-manifest.json", std::ios::trunc);
        manifest << nlohmann::json{{"platform", argv[3]}, {"build", argv[4]}}.dump();
    }

    std::vector<fs::path> entries;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // The symlink test is needed separately because is_regular_file and is_directory follow
        // links and would accept a link to a file. Stopping here leaves an existing package
        // untouched.
        if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory())) {
            std::fprintf(stderr, "Nur Dateien und Ordner: %s\n", entry.path().c_str());
            return 1;
        }
        // Compares the whole relative path, so just the top-level file is skipped; one of the same
        // name in a subfolder is packed.
        if (entry.path().lexically_relative(folder) == "quarn_mqtt_config.json") {
            continue;
        }
        entries.push_back(entry.path());
    }
    // Directory iteration order is unspecified; sorting fixes the entry order and puts a folder
    // before its contents.
    std::sort(entries.begin(), entries.end());

    int error = 0;
    // ZIP_EXCL makes zip_open fail on an existing file, so an earlier package has to go first.
    fs::remove(output);
    zip_t *archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        std::fprintf(stderr, "Paket kann nicht angelegt werden: %s\n", output.c_str());
        return 1;
    }
    for (const fs::path &path : entries) {
        const std::string name = path.lexically_relative(folder).generic_string();
        struct stat info {};
        ::stat(path.c_str(), &info);
        zip_int64_t index = -1;
        if (S_ISDIR(info.st_mode)) {
            index = zip_dir_add(archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // Start 0 and length -1 mean the whole file. libzip reads it only in zip_close, so the
            // files must stay in place until then.
            zip_source_t *source = zip_source_file(archive, path.c_str(), 0, -1);
            index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        }
        // Modes are reduced to two forms: 0700 becomes 0755, 0640 becomes 0644. ZIP keeps Unix
        // modes in the upper 16 bits of the attributes, so an executable file's 0100755 (0x81ED)
        // is stored as 0x81ED0000.
        const mode_t mode = S_ISDIR(info.st_mode) ? (S_IFDIR | 0755) : (S_IFREG | ((info.st_mode & 0111) ? 0755 : 0644));
        if (index < 0 ||
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(mode) << 16) != 0) {
            std::fprintf(stderr, "Eintrag kann nicht aufgenommen werden: %s\n", name.c_str());
            zip_discard(archive);
            return 1;
        }
    }
    // The archive is written here, so hash and size can be taken only afterwards.
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "Paket kann nicht geschrieben werden: %s\n", output.c_str());
        return 1;
    }

    std::ifstream in(output, std::ios::binary);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    // A short last read sets the stream's fail state but still delivers bytes, hence the gcount
    // test: with 1.5 MiB, the second read fails yet its 524288 bytes are hashed.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::printf("Paket: %s\nSHA-256: ", output.c_str());
    for (unsigned int i = 0; i < length; ++i) {
        std::printf("%02x", digest[i]);
    }
    std::printf("\nGröße: %llu Bytes\n", static_cast<unsigned long long>(fs::file_size(output)));
    return 0;
}
