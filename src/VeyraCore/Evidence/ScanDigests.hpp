#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace veyra {

// The file digests of one scan. The file-hash, official-manifest and VirusTotal checks all need the SHA-256 of the
// same file; with one holder per scan that file is read and hashed once, however many checks ask and whether they
// ask in the fast pass or in the slow checks after it.
//
// The first asker of a path starts the reading on a thread of its own; later askers wait for the same result, each
// for as long as its own stop token lets it. A reading that failed, or that was stopped, never serves a later
// asker: that one starts the reading again. A reading stops only once every asker waiting for it has stopped (the
// last one waits for the reading to end, at its next chunk, so that no reading outlives the checks that wanted
// it). Safe to use from any number of threads at once.
class ScanDigests {
public:
    // Computes the digest of the file at a path, looking at `stop` between chunks (Sha256Check::digest).
    using Hasher = std::function<std::string(const std::string& path, std::stop_token stop)>;

    // Hashes with Sha256Check::digest unless another hasher is given (tests count the readings).
    explicit ScanDigests(Hasher hasher = {});
    ~ScanDigests();
    ScanDigests(const ScanDigests&) = delete;
    ScanDigests& operator=(const ScanDigests&) = delete;

    struct Reading;

    // One asker's hold on the digest of a file, taken when asked so that the reading goes on while the asker does
    // other work (the manifest check's download), and given up when waited for or dropped.
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) = delete;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

        // The digest; the reading's own failure, rethrown; or Error "the SHA-256 of <path> was stopped" when
        // `stop` is requested first. Called at most once.
        std::string wait(std::stop_token stop = {});

    private:
        friend class ScanDigests;
        Claim(std::shared_ptr<Reading> reading, std::string path);
        // Gives the hold up; the last holder of an unfinished reading stops it.
        void release(bool waitForTheEnd);

        std::shared_ptr<Reading> reading_;
        std::string path_;
    };

    // Starts the digest of the file at `path`, or joins the reading already under way or finished. Throws
    // std::system_error when no thread can be started.
    Claim ask(const std::string& path);

    // `ask(path).wait(stop)`.
    std::string digest(const std::string& path, std::stop_token stop = {});

private:
    Hasher hasher_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Reading>> readings_;
};

}  // namespace veyra
