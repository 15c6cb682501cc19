// Hashes one large file through the file-hash check's digest and through `openssl dgst -sha256`, and prints both
// times and their ratio. Usage: sha256_bench [size in MiB, default 512]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeyraCore/Evidence/Sha256Check.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

void makeFile(const std::filesystem::path& path, std::size_t mebibytes) {
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(42);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < mebibytes; ++i) {
        for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
            const auto word = random();
            std::memcpy(block.data() + j, &word, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Runs `openssl dgst -sha256 -r FILE` and returns the digest it printed.
std::string opensslDigest(const std::filesystem::path& path) {
    const std::string command = "openssl dgst -sha256 -r '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run openssl");
    char line[256] = {0};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    if (!read || status != 0) throw std::runtime_error("openssl failed");
    return std::string(line).substr(0, 64);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const int rounds = 3;
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "veyra-sha256-bench-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(folderTemplate);
    const auto file = folder / "data.bin";
    int exitCode = 0;
    try {
        std::cout << "making a " << mebibytes << " MiB file in " << folder.string() << "\n";
        makeFile(file, mebibytes);

        // Alternate the two so that both see the same page cache; keep each one's best round.
        double ours = 1e30;
        double theirs = 1e30;
        std::string ourDigest;
        std::string theirDigest;
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            theirDigest = opensslDigest(file);
            theirs = std::min(theirs, seconds(Clock::now() - start));

            start = Clock::now();
            ourDigest = veyra::Sha256Check::digest(file.string());
            ours = std::min(ours, seconds(Clock::now() - start));
        }
        if (ourDigest != theirDigest) throw std::runtime_error("digests differ: " + ourDigest + " vs " + theirDigest);

        const double ratio = ours / theirs;
        std::printf("digest            %s\n", ourDigest.c_str());
        std::printf("Sha256Check       %.3f s  (%.0f MiB/s)\n", ours, mebibytes / ours);
        std::printf("openssl dgst      %.3f s  (%.0f MiB/s)\n", theirs, mebibytes / theirs);
        std::printf("ratio             %.3f  (target: at most 1.10)\n", ratio);
        exitCode = ratio <= 1.10 ? 0 : 2;
    } catch (const std::exception& error) {
        std::cerr << "sha256_bench: " << error.what() << "\n";
        exitCode = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return exitCode;
}
