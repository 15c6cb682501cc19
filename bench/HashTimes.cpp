#include "bench/HashTimes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"

namespace veyra::bench {

void writeRandomFile(const fs::path& path, int mebibytes) {
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(42);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < mebibytes; ++i) {
        for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
            const auto word = random();
            std::memcpy(block.data() + j, &word, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

namespace {

std::pair<std::string, double> timedDigest(const std::string& program, const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    const auto output = runOrFail(program, arguments);
    const double seconds = secondsSince(start);
    return {output.stdout.substr(0, 64), seconds};
}

}  // namespace

std::pair<std::string, double> opensslDigest(const fs::path& file) {
    return timedDigest(kOpenSSL, {"dgst", "-sha256", "-r", file.string()});
}

std::pair<std::string, double> checkDigest(const fs::path& file) {
    return timedDigest(selfPath(), {"--child-hash", file.string()});
}

std::pair<std::string, double> chunkDigest(const fs::path& file, std::size_t chunkBytes) {
    return timedDigest(selfPath(), {"--child-chunk", file.string(), std::to_string(chunkBytes)});
}

int childDigest(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string digest;
    if (argc == 3 && mode == "--child-hash") {
        CheckContext context{
            .prompt = PermissionPrompt{},
            .settings = Settings(),
            .publishers = PublisherDirectory({}, {}),
            .secrets = std::make_shared<InMemorySecretStore>(),
            .history = std::nullopt,
            .digests = std::make_shared<ScanDigests>(),
        };
        digest = Sha256Check().run(Subject::make({.path = argv[2]}), context, {}).summary;
    } else if (argc == 4 && mode == "--child-chunk") {
        digest = Sha256Check::digest(argv[2], {}, std::stoul(argv[3]));
    } else {
        return -1;
    }
    std::printf("%s\n", digest.c_str());
    return 0;
}

HashTimes bestHashTimes(const fs::path& file, int runs, std::size_t chunkBytes) {
    const auto expected = opensslDigest(file).first;  // also brings the file into the page cache
    HashTimes best{.check = std::numeric_limits<double>::infinity(),
                   .openssl = std::numeric_limits<double>::infinity()};
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 1) {
                const auto [digest, seconds] = chunkBytes == 0 ? checkDigest(file) : chunkDigest(file, chunkBytes);
                if (digest != expected) throw std::runtime_error("digests differ: " + digest + " and " + expected);
                best.check = std::min(best.check, seconds);
            } else {
                best.openssl = std::min(best.openssl, opensslDigest(file).second);
            }
        }
    }
    return best;
}

}  // namespace veyra::bench
