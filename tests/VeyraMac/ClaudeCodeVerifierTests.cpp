#include "VeyraMac/ClaudeCodeVerifier.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "support/AgentMachine.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view marker = "\nVEYRA-TEST-SIGNED-BY-THE-VENDOR\n";

// A Security framework that takes a file for the vendor's hardened Developer ID code exactly while its bytes end
// with the marker, read when the code is opened, and for nothing otherwise.
std::shared_ptr<test::FakeSecurityFramework> trustingTheMarker() {
    auto security = test::FakeSecurityFramework::fromJSON(R"json({"paths": {"/signed": {
        "signing": {"6": {"info": {"kSecCodeInfoTeamIdentifier": "Q6L2SF6YDW", "kSecCodeInfoFlags": 65536,
            "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: Anthropic PBC (Q6L2SF6YDW)"}]}}}
    }}})json");
    security->answersAs = [](const std::string& path) -> std::optional<std::string> {
        if (test::readFile(path).ends_with(marker)) return "/signed";
        return std::nullopt;
    };
    return security;
}

// A compiled program (not a script: a script's process runs its interpreter) that prints the size of the file it
// runs from, so that a run tells which of two copies ran.
std::string compileSizePrinter(const test::TempDir& dir) {
    const auto source = dir.write("size.c", R"c(#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
int main(void) {
    int fd = open("/proc/self/exe", O_RDONLY);
    if (fd < 0) return 1;
    printf("%lld\n", (long long)lseek(fd, 0, SEEK_END));
    return 0;
}
)c");
    const auto program = (dir.path() / "size").string();
    const auto built = Command::run("/usr/bin/cc", {"-o", program, source.string()}, 60s);
    EXPECT_TRUE(built.succeeded()) << built.combined();
    return program;
}

// Another process of the user's, as a thread: the moment the file at `path` is opened or closed after reading,
// it moves `replacement` over that path. Disarmed (and joined) when it goes out of scope.
class Exchanger {
public:
    Exchanger(const std::string& path, const std::string& replacement)
        : events_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(events_.get(), path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
        thread_ = std::jthread([this, path, replacement] {
            pollfd watched[2] = {{events_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            while (::poll(watched, 2, -1) < 0) {
            }
            if (watched[0].revents != 0) std::filesystem::rename(replacement, path);
        });
    }
    ~Exchanger() {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
    }

private:
    FileDescriptor events_;
    FileDescriptor stop_;
    std::jthread thread_;
};

// The program under review runs as the user and may move another program over Claude Code's path the moment the
// verifier has read it. The program that runs is the one verified: the genuine Claude Code, in place at its exec,
// runs every time, and the other never.
TEST(ClaudeCodeVerifierTests, AProgramMovedOverTheVerifiedOneNeverRuns) {
    test::TempDir dir;
    const auto program = compileSizePrinter(dir);
    const auto folder = std::filesystem::canonical(dir.path());
    const auto genuineBytes = test::readFile(program) + std::string(marker);
    const auto otherBytes = test::readFile(program);
    const auto claude = (folder / "claude").string();
    const auto other = (folder / "other").string();
    const auto platform = test::platformWith(trustingTheMarker());
    const auto verifier = ClaudeCodeVerifier::verifier(platform);
    test::AgentMachine machine;
    const auto system = machine.system();

    int genuine = 0, exchanged = 0, refused = 0;
    for (int run = 0; run < 300; ++run) {
        // A new file each time (so no stored signature answers), and the other program ready to move in.
        dir.write("claude.new", genuineBytes);
        std::filesystem::permissions(folder / "claude.new", std::filesystem::perms::owner_all);
        std::filesystem::rename(folder / "claude.new", claude);
        dir.write("other", otherBytes);
        std::filesystem::permissions(other, std::filesystem::perms::owner_all);
        std::optional<std::string> version;
        {
            const Exchanger exchanger(claude, other);
            version = ClaudeCodeAnalyst::version(claude, system, verifier);
        }
        if (version == std::to_string(genuineBytes.size())) {
            ++genuine;
        } else if (version == std::to_string(otherBytes.size())) {
            ++exchanged;
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(exchanged, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(genuine, 300);

    // The other program in place from the start is refused.
    dir.write("claude", otherBytes);
    EXPECT_EQ(ClaudeCodeAnalyst::version(claude, system, verifier), std::nullopt);
    EXPECT_FALSE(ClaudeCodeVerifier::isTrusted(claude, *platform));
}

}  // namespace
}  // namespace veyra
