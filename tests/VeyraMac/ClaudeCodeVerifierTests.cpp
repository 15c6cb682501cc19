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
#include "VeyraMac/Platform/MacProcessInspector.hpp"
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

// A compiled stand-in for the genuine Claude Code at "claude" in a folder of its own, a Security framework that
// trusts the marker, and the verifier over the process file system.
class ClaudeCodeVerifierTests : public ::testing::Test {
protected:
    ClaudeCodeVerifierTests() { platform->processes = std::make_shared<MacProcessInspector>(); }

    // Writes `bytes` as a new file moved over `path`, so that no stored signature answers for it.
    void place(const std::string& path, const std::string& bytes) {
        dir.write("new", bytes);
        std::filesystem::permissions(folder / "new", std::filesystem::perms::owner_all);
        std::filesystem::rename(folder / "new", path);
    }

    test::TempDir dir;
    const std::string program = compileSizePrinter(dir);
    const std::filesystem::path folder = std::filesystem::canonical(dir.path());
    const std::string genuineBytes = test::readFile(program) + std::string(marker);
    const std::string claude = (folder / "claude").string();
    const std::string other = (folder / "other").string();
    const std::shared_ptr<Platform> platform = test::platformWith(trustingTheMarker());
    const Command::Admission verifier = ClaudeCodeVerifier::verifier(platform);
    test::AgentMachine machine;
    const AgentSystem system = machine.system();
};

// The program under review runs as the user and may move another program over Claude Code's path the moment the
// verifier has read it. The program that runs is the one verified: the genuine Claude Code, in place at its exec,
// runs every time, and the other never.
TEST_F(ClaudeCodeVerifierTests, AProgramMovedOverTheVerifiedOneNeverRuns) {
    const auto otherBytes = test::readFile(program);

    int genuine = 0, exchanged = 0, refused = 0;
    for (int run = 0; run < 300; ++run) {
        // A new file each time (so no stored signature answers), and the other program ready to move in.
        place(claude, genuineBytes);
        place(other, otherBytes);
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

// A "#!" file moved over the path once it has been checked makes the kernel run the interpreter it names, here a
// copy of the genuine program (trusted, and told apart by its size), with an argument of the file's own before
// the ones given. The process runs trusted code, but not with the command line it was started with: it never runs.
// The file is moved in the moment the check has ended, every time, the worst moment for the run (an exchange on
// the check's own reads would most often be caught by the check itself).
TEST_F(ClaudeCodeVerifierTests, AHashBangFileNamingTheTrustedProgramNeverRuns) {
    const auto interpreter = (folder / "interpreter").string();
    const auto interpreterBytes = test::readFile(program) + "interpreter" + std::string(marker);
    place(interpreter, interpreterBytes);
    const auto hashBang = "#!" + interpreter + " --injected\n";

    int checked = 0, genuine = 0, injected = 0, refused = 0;
    for (int run = 0; run < 300; ++run) {
        place(claude, genuineBytes);
        // Checked by path as the scan environment checks it, then run at the path that was checked.
        const auto trusted = ClaudeCodeVerifier::trustedPath(claude, *platform);
        if (trusted) ++checked;
        place(claude, hashBang);
        const auto version = trusted ? ClaudeCodeAnalyst::version(*trusted, system, verifier) : std::nullopt;
        if (version == std::to_string(genuineBytes.size())) {
            ++genuine;
        } else if (version == std::to_string(interpreterBytes.size())) {
            ++injected;
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(checked, 300);
    EXPECT_EQ(injected, 0);
    EXPECT_EQ(genuine, 0);
    EXPECT_EQ(refused, 300);

    // The same without an argument of its own: the file's path still comes before the arguments given.
    place(claude, "#!" + interpreter + "\n");
    EXPECT_EQ(ClaudeCodeAnalyst::version(claude, system, verifier), std::nullopt);
    // The interpreter itself, run as given, passes.
    EXPECT_EQ(ClaudeCodeAnalyst::version(interpreter, system, verifier), std::to_string(interpreterBytes.size()));
}

}  // namespace
}  // namespace veyra
