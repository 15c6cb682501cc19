#pragma once

// The file hash of a scan timed against `openssl dgst -sha256` of the same file: what sha256_bench and the hash group
// of veyra_bench share.

#include <cstddef>
#include <string>
#include <utility>

#include "bench/BenchSupport.hpp"

namespace veyra::bench {

inline const char* const kOpenSSL = "/usr/bin/openssl";

// `mebibytes` MiB of random bytes, the same every time.
void writeRandomFile(const fs::path& path, int mebibytes);

// `openssl dgst -sha256` of the file: its digest and how long its process took, from start to end.
std::pair<std::string, double> opensslDigest(const fs::path& file);

// The file-hash check as a scan runs it (Sha256Check::run, with a scan's digest holder), once, in a new process of
// this program (`--child-hash FILE`, served by childHash), timed as openssl's process is: its digest and how long.
std::pair<std::string, double> checkDigest(const fs::path& file);

// The same through Sha256Check::digest in chunks of `chunkBytes` (`--child-chunk FILE BYTES`).
std::pair<std::string, double> chunkDigest(const fs::path& file, std::size_t chunkBytes);

// The children's side: `--child-hash FILE` and `--child-chunk FILE BYTES` print the digest. Returns -1 when the
// arguments are neither.
int childDigest(int argc, char** argv);

struct HashTimes {
    double check = 0;
    double openssl = 0;
};

// The best of `runs` runs of checkDigest (or of chunkDigest, when `chunkBytes` is not 0) and of opensslDigest,
// interleaved (each in its turn first), with the file brought into the page cache first. Throws when a digest differs
// from openssl's.
HashTimes bestHashTimes(const fs::path& file, int runs, std::size_t chunkBytes = 0);

}  // namespace veyra::bench
