#include "VeyraCore/Evidence/Sha256Check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/PortableSHA256.hpp"
#include "support/CheckContexts.hpp"
#include "support/HeapPeak.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string infoPlist(const std::string& executable) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.tool</string>
)" + (executable.empty() ? std::string() : "<key>CFBundleExecutable</key><string>" + executable + "</string>\n") +
           "</dict></plist>\n";
}

std::string portableDigest(const std::string& bytes) {
    PortableSHA256 sha;
    sha.update(bytes);
    return sha.finalizeHex();
}

TEST(Sha256CheckTests, HashesAPlainFile) {
    test::TempDir dir;
    const auto path = dir.write("empty", "").string();

    const auto item = Sha256Check().run(test::subjectAt(path), test::checkContext(), {});

    EXPECT_EQ(item.key.rawValue, "sha256");
    EXPECT_EQ(item.weight, EvidenceWeight::base);
    EXPECT_EQ(item.status, EvidenceStatus::pass);
    EXPECT_EQ(item.summary, emptyDigest);
    EXPECT_EQ(item.raw, "shasum -a 256 \"" + path + "\"\n" + emptyDigest + "  " + path);
    EXPECT_EQ(item.method, "SHA-256 (CryptoKit)");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"sha256", emptyDigest}}));
}

TEST(Sha256CheckTests, HashesTheExecutableInsideABundle) {
    test::TempDir dir;
    dir.write("Tool.app/Contents/Info.plist", infoPlist("Tool"));
    dir.write("Tool.app/Contents/MacOS/Tool", "abc");
    const auto bundle = (dir.path() / "Tool.app").string();
    const auto inner = bundle + "/Contents/MacOS/Tool";

    EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(bundle)), inner);
    const auto item = Sha256Check().run(test::subjectAt(bundle), test::checkContext(), {});
    EXPECT_EQ(item.summary, abcDigest);
    EXPECT_EQ(item.raw, "shasum -a 256 \"" + inner + "\"\n" + abcDigest + "  " + inner);
}

// The program is the one the scan's bundle facts name, read when the subject was made: the check reads no Info.plist,
// so a list put in place afterwards, naming another program, changes nothing. Facts of another folder are not taken.
TEST(Sha256CheckTests, TheProgramIsTheOneTheScansBundleFactsName) {
    test::TempDir dir;
    dir.write("Tool.app/Contents/Info.plist", infoPlist("Tool"));
    const auto program = dir.write("Tool.app/Contents/MacOS/Tool", "abc").string();
    const auto decoy = dir.write("Tool.app/Contents/MacOS/Decoy", "a decoy").string();
    const auto bundle = dir.str() + "/Tool.app";
    auto context = test::checkContext();
    context.subjectBundle = BundleInfo::readOrInferred(bundle);
    dir.write("Tool.app/Contents/Info.plist", infoPlist("Decoy"));

    EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(bundle), context), program);
    const auto item = Sha256Check().run(test::subjectAt(bundle), context, {});
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"sha256", abcDigest}}));

    context.subjectBundle->bundlePath = dir.str() + "/Other.app";
    EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(bundle), context), decoy);
}

TEST(Sha256CheckTests, OtherPathsAreHashedAsTheyAre) {
    test::TempDir dir;
    dir.write("NoExec.app/Contents/Info.plist", infoPlist(""));
    dir.write("Plain/readme", "x");
    for (const auto& path : {(dir.path() / "NoExec.app").string(), (dir.path() / "Plain").string(),
                             (dir.path() / "missing").string(), (dir.path() / "Plain/readme").string()}) {
        EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(path)), path);
    }
}

TEST(Sha256CheckTests, AMissingFileCannotBeOpened) {
    try {
        Sha256Check::digest("/nonexistent/veyra/tool");
        FAIL() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.description(), "cannot open /nonexistent/veyra/tool");
    }
}

TEST(Sha256CheckTests, AFolderWithoutBundleInformationFailsToRead) {
    test::TempDir dir;
    dir.write("Folder/file", "x");
    const auto folder = (dir.path() / "Folder").string();
    try {
        Sha256Check().run(test::subjectAt(folder), test::checkContext(), {});
        FAIL() << "no error";
    } catch (const CommandError&) {
        FAIL() << "a folder opens; its read fails";
    } catch (const Error& error) {
        EXPECT_NE(error.description().find(folder), std::string::npos) << error.description();
    }
}

std::string patternedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

// Files that end at, just past and just short of a boundary of the chunks a scan reads, and of the largest chunks.
TEST(Sha256CheckTests, ChunkBoundariesDoNotChangeTheDigest) {
    test::TempDir dir;
    for (const std::size_t chunk : {Sha256Check::chunkSize, std::size_t{4u * 1024u * 1024u}}) {
        for (const std::size_t size : {chunk, chunk + 1, 2 * chunk - 1}) {
            const auto bytes = patternedBytes(size);
            const auto path = dir.write("data-" + std::to_string(size), bytes).string();
            EXPECT_EQ(Sha256Check::digest(path), portableDigest(bytes)) << size;
        }
    }
}

// Any chunk size from one byte to the largest gives the same digest; none outside that range is taken.
TEST(Sha256CheckTests, EveryChunkSizeGivesTheSameDigest) {
    test::TempDir dir;
    const auto bytes = patternedBytes(3 * 4096 + 5);
    const auto path = dir.write("data", bytes).string();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{4097},
                                    Sha256Check::chunkSize, Sha256Check::maxChunkSize}) {
        EXPECT_EQ(Sha256Check::digest(path, {}, chunk), portableDigest(bytes)) << chunk;
    }
    for (const std::size_t chunk : {std::size_t{0}, Sha256Check::maxChunkSize + 1}) {
        try {
            Sha256Check::digest(path, {}, chunk);
            ADD_FAILURE() << "no error for " << chunk;
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), "no SHA-256 is read in chunks of " + std::to_string(chunk) + " bytes");
        }
    }
}

// The file goes through one buffer small enough to stay in a core's own cache, where the hash reads back what the
// kernel has just copied into it (a buffer of megabytes is copied out to memory and read back from there), and that
// buffer starts on a page: the kernel's copy into one that is not aligned costs about half as much again.
TEST(Sha256CheckTests, AFileIsReadThroughOneSmallAlignedBuffer) {
    if (!test::HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    test::TempDir dir;
    const auto bytes = patternedBytes(std::size_t{1} << 20);
    const auto path = dir.write("data", bytes).string();
    for (const std::size_t chunk : {Sha256Check::chunkSize, Sha256Check::maxChunkSize}) {
        test::HeapPeak peak;
        EXPECT_EQ(Sha256Check::digest(path, {}, chunk), portableDigest(bytes));
        EXPECT_GE(peak.bytes(), chunk);
        EXPECT_EQ(peak.largestBlock() % 4096, 0u) << chunk;
    }
    test::HeapPeak peak;
    EXPECT_EQ(Sha256Check::digest(path), portableDigest(bytes));
    EXPECT_LT(peak.bytes(), 128u * 1024u);
}

// What the probe saw of one reading: every buffer made and where each chunk was read to.
struct SeenReading {
    std::vector<std::pair<const unsigned char*, std::size_t>> buffers;
    std::vector<std::pair<const unsigned char*, std::size_t>> chunks;

    Sha256Check::ReadingProbe probe() {
        return {.bufferMade = [this](const unsigned char* buffer, std::size_t size) { buffers.emplace_back(buffer, size); },
                .chunkRead = [this](const unsigned char* chunk, std::size_t count) { chunks.emplace_back(chunk, count); }};
    }
};

// The same rule without the allocator's hooks, in every build: the whole file goes through one buffer, made once
// before the first chunk and of the chunk's size, which starts on a page; every chunk lands at its start.
TEST(Sha256CheckTests, EveryChunkIsReadToTheStartOfTheOneAlignedBufferOfTheFile) {
    test::TempDir dir;
    for (const std::size_t chunk : {Sha256Check::chunkSize, std::size_t{4097}, Sha256Check::maxChunkSize}) {
        const auto bytes = patternedBytes(2 * chunk + 5);
        const auto path = dir.write("data-" + std::to_string(chunk), bytes).string();
        SeenReading seen;
        EXPECT_EQ(Sha256Check::digest(path, {}, chunk, seen.probe()), portableDigest(bytes)) << chunk;
        ASSERT_EQ(seen.buffers.size(), 1u) << "one buffer for the whole file, in chunks of " << chunk;
        const auto [buffer, size] = seen.buffers.front();
        EXPECT_EQ(size, chunk);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 4096, 0u) << "the buffer starts on a page: " << chunk;
        const std::vector<std::pair<const unsigned char*, std::size_t>> expected{
            {buffer, chunk}, {buffer, chunk}, {buffer, 5}};
        EXPECT_EQ(seen.chunks, expected) << chunk;
    }
    // A scan's own reading takes the small chunks.
    const auto path = dir.write("scan", patternedBytes(3 * Sha256Check::chunkSize)).string();
    SeenReading seen;
    Sha256Check::digest(path, {}, Sha256Check::chunkSize, seen.probe());
    ASSERT_EQ(seen.buffers.size(), 1u);
    EXPECT_EQ(seen.buffers.front().second, Sha256Check::chunkSize);
    EXPECT_EQ(seen.chunks.size(), 3u);
}

}  // namespace
}  // namespace veyra

namespace veyra {
namespace {

using namespace std::chrono_literals;

// A file that takes minutes to hash, and costs no disk: sparse.
std::filesystem::path longToHash(const test::TempDir& dir) {
    const auto path = dir.write("large", "");
    std::filesystem::resize_file(path, std::uintmax_t{64} << 30);
    return path;
}

// A stop requested while a chunk is read ends the reading before the next one. The reading is held to that by
// chunks, not by time: one read past the stop ends it with a failure of the test's own, so that a reading which
// does not look at the stop fails at once instead of hashing the whole file.
TEST(Sha256CheckTests, AStopRequestedDuringAChunkEndsTheReadingBeforeTheNext) {
    test::TempDir dir;
    const auto large = longToHash(dir).string();
    std::stop_source stop;
    int chunks = 0;
    const Sha256Check::ReadingProbe probe{.bufferMade = {}, .chunkRead = [&](const unsigned char*, std::size_t) {
                                              if (++chunks > 1) throw std::logic_error("a chunk was read after the stop");
                                              stop.request_stop();
                                          }};
    try {
        Sha256Check::digest(large, stop.get_token(), Sha256Check::chunkSize, probe);
        ADD_FAILURE() << "not stopped";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "the SHA-256 of " + large + " was stopped");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(chunks, 1);
}

// The hash check run by a collector under a time limit, with the wall-clock time the run took.
std::pair<EvidenceItem, std::chrono::steady_clock::duration> collectHash(const std::string& path,
                                                                        std::chrono::milliseconds limit,
                                                                        CheckContext context = test::checkContext()) {
    context.timeout = limit;
    const Collector collector({std::make_shared<Sha256Check>()}, {});
    const auto started = std::chrono::steady_clock::now();
    auto items = collector.collect(test::subjectAt(path), context, false, {});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(items.size(), 1u);
    return {items.empty() ? EvidenceItem{} : items.front(), took};
}

TEST(Sha256CheckTests, APipeOrADeviceIsNoFileToHashAndEndsTheCheckAtOnce) {
    test::TempDir dir;
    const auto pipe = dir.fifo("pipe").string();
    const auto zero = dir.link("zero", "/dev/zero").string();
    for (const auto& path : {pipe, zero}) {
        const auto [item, took] = collectHash(path, 200ms);
        EXPECT_EQ(item.status, EvidenceStatus::error) << path;
        EXPECT_EQ(item.summary, "cannot read " + path + ": not a regular file");
        EXPECT_LT(took, 10s) << path;
    }
}

TEST(Sha256CheckTests, ATimedOutHashStopsBetweenChunks) {
    test::TempDir dir;
    const auto large = longToHash(dir);
    // The scan's reading, watched: once it has seen the stop after a chunk, it may read no other, and a second
    // chunk ends it at once (the check's time-out waits for the reading to end).
    std::atomic<bool> readAfterTheStop = false;
    auto context = test::checkContext();
    context.digests = std::make_shared<ScanDigests>([&](const std::string& path, std::stop_token stop) {
        bool stopSeen = false;
        const Sha256Check::ReadingProbe probe{.bufferMade = {}, .chunkRead = [&](const unsigned char*, std::size_t) {
                                                  if (stopSeen) {
                                                      readAfterTheStop = true;
                                                      throw std::logic_error("a chunk was read after the stop");
                                                  }
                                                  stopSeen = stop.stop_requested();
                                              }};
        return Sha256Check::digest(path, stop, Sha256Check::chunkSize, probe);
    });
    const auto [item, took] = collectHash(large.string(), 200ms, context);
    EXPECT_EQ(item.status, EvidenceStatus::error);
    EXPECT_EQ(item.summary, "did not finish in time");
    EXPECT_GE(item.durationMs, 200);
    EXPECT_LT(took, 200ms + 10s);
    EXPECT_FALSE(readAfterTheStop);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(Sha256Check::digest(large.string(), stopped.get_token()), Error);
    // Looked at before every chunk, the first included: a file of one chunk is not read either.
    const auto oneChunk = dir.write("one-chunk", std::string(Sha256Check::chunkSize, 'x')).string();
    try {
        Sha256Check::digest(oneChunk, stopped.get_token());
        ADD_FAILURE() << "not stopped";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "the SHA-256 of " + oneChunk + " was stopped");
    }
}

// An executable name is a path as macOS resolves it: one that climbs out of the bundle leads to the file macOS runs;
// one that leads to a folder, or nowhere, to no program.
TEST(Sha256CheckTests, AnExecutableNameIsFollowedWhereMacOSFollowsIt) {
    test::TempDir dir;
    dir.write("Other.app/Contents/MacOS/X", "abc");
    dir.write("Tool.app/Contents/Info.plist", infoPlist("../../../Other.app/Contents/MacOS/X"));
    const auto bundle = (dir.path() / "Tool.app").string();
    EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(bundle)), dir.str() + "/Other.app/Contents/MacOS/X");
    for (const char* name : {".", "..", "sub/X"}) {
        dir.write("Tool.app/Contents/Info.plist", infoPlist(name));
        EXPECT_EQ(Sha256Check::executablePath(test::subjectAt(bundle)), bundle) << name;
    }
}

}  // namespace
}  // namespace veyra
