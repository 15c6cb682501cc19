/*
 * NetworkConnectionsCheck is tested here as it runs lsof on a running subject's pid and reports
 * the distinct remote ends of its sockets as one medium-weight info row. Scripted cases feed
 * lsof's field output through a FakeTool and check the summary, the count fact, the raw text and
 * the exact arguments. One case runs the real lsof on this test process with a loopback connection
 * it opens itself.
 */
#include "VeyraMac/Checks/NetworkConnectionsCheck.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeTool.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeTool;
using test::TempDir;

std::shared_ptr<Platform> platformWith(const SystemTool& lsof) {
    auto platform = std::make_shared<Platform>();
    platform->tools.lsof = lsof;
    return platform;
}

// lsof receives only the pid; the path is not passed to it.
Subject running(int32_t pid) {
    auto subject = test::subjectAt("/Applications/Tool.app/Contents/MacOS/Tool");
    subject.pid = pid;
    return subject;
}

TEST(NetworkConnectionsCheckTests, CountsTheDistinctRemoteEndsOfTheConnections) {
    struct Case {
        std::string output;
        int status;
        std::string summary;
        std::map<std::string, std::string> facts;
    };
    // Each socket is an "n" line, and only lines with "->" have a remote end. The first case has
    // eight such lines with one repeat, so 7 distinct ends; they are sorted as text and the first
    // five are shown before an ellipsis. Loopback peers count, the "*:7000" listener does not, and
    // lsof exiting 1 with no output means no sockets.
    const std::vector<Case> cases = {
        {"p4242\nf7\nn10.0.0.5:50001->203.0.113.9:443\nf8\nn10.0.0.5:50002->203.0.113.1:443\n"
         "f9\nn10.0.0.5:50003->198.51.100.7:8080\nf10\nn[::1]:50004->[::1]:5432\nf11\nn127.0.0.1:50005->127.0.0.1:6379\n"
         "f12\nn10.0.0.5:50006->203.0.113.9:80\nf13\nn10.0.0.5:50007->192.0.2.44:22\nf14\nn10.0.0.5:50008->203.0.113.9:443\n"
         "f15\nn*:7000\n",
         0, "7 remote connections: 127.0.0.1:6379, 192.0.2.44:22, 198.51.100.7:8080, 203.0.113.1:443, 203.0.113.9:443\u2026",
         {{"network.remoteCount", "7"}}},
        {"p4242\nf7\nn10.0.0.5:50001->203.0.113.9:443\nf8\nn10.0.0.5:50002->203.0.113.9:443\n", 0,
         "1 remote connection: 203.0.113.9:443", {{"network.remoteCount", "1"}}},
        // Only the text after the first arrow is the remote end.
        {"p1\nf3\nna->b->c\nf4\nn->\n", 0, "2 remote connections: , b->c", {{"network.remoteCount", "2"}}},
        {"p4242\nf7\nn*:7000\nf8\nn127.0.0.1:9000\n", 0, "listening or local only, no remote connections", {}},
        {"", 1, "no network sockets", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // stderr is always a warning, to show that raw holds stdout, a line feed and stderr, or
        // stderr alone when stdout is empty.
        const FakeTool lsof(dir, "lsof", {.stdout = c.output, .stderr = "lsof: warning", .status = c.status});
        const auto item = NetworkConnectionsCheck(platformWith(lsof.tool())).run(running(4242), test::checkContext(), {});
        EXPECT_EQ(item.key, EvidenceKey("network"));
        EXPECT_EQ(item.weight, EvidenceWeight::medium);
        EXPECT_EQ(item.status, EvidenceStatus::info);
        EXPECT_EQ(item.summary, c.summary);
        EXPECT_EQ(item.facts, c.facts);
        EXPECT_EQ(item.raw, c.output.empty() ? "lsof: warning" : c.output + "\nlsof: warning");
        EXPECT_EQ(item.method, "lsof -p <pid> -i");
        // -a makes the -p and -i selections apply together; -n and -P keep hosts and ports
        // numeric; -F n asks for name fields only.
        EXPECT_EQ(lsof.runs(), (std::vector<std::vector<std::string>>{{"-a", "-p", "4242", "-i", "-n", "-P", "-F", "n"}}));
    }
}

TEST(NetworkConnectionsCheckTests, IsSlowSkipsAStoppedProgramAndFailsWithoutItsTool) {
    TempDir dir;
    const NetworkConnectionsCheck check(platformWith({dir.str() + "/missing-lsof", std::chrono::seconds(1)}));
    EXPECT_TRUE(check.isSlow());
    // A subject without a pid is skipped before lsof is needed, so the missing tool does not
    // matter there.
    EXPECT_EQ(check.run(test::subjectAt("/usr/bin/tool"), test::checkContext(), {}),
              EvidenceItem::skipped("network", EvidenceWeight::medium, "not running"));
    // With a pid, the missing lsof surfaces as CommandError rather than a row.
    EXPECT_THROW(check.run(running(4242), test::checkContext(), {}), CommandError);
}

TEST(NetworkConnectionsCheckTests, SeesThisProcesssOwnLoopbackConnection) {
    // Binding loopback with port 0 lets the system pick a free port, read back with getsockname.
    // Connecting and accepting then gives this process two sockets whose remote ends are each
    // other.
    const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const FileDescriptor client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const FileDescriptor server(::accept(listener.get(), nullptr, nullptr));
    sockaddr_in clientAddress{};
    length = sizeof clientAddress;
    ASSERT_EQ(::getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientAddress), &length), 0);

    // Ends use lsof's numeric form, and min and max order them as the summary's text sort does.
    const std::string serverEnd = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string clientEnd = "127.0.0.1:" + std::to_string(ntohs(clientAddress.sin_port));
    const auto item = NetworkConnectionsCheck(platformWith(SystemTools::standard().lsof))
                          .run(running(static_cast<int32_t>(::getpid())), test::checkContext(), {});
    EXPECT_EQ(item.summary, "2 remote connections: " + std::min(serverEnd, clientEnd) + ", " + std::max(serverEnd, clientEnd));
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"network.remoteCount", "2"}}));
    // The client socket's line shows its local end, the arrow and the server's end.
    EXPECT_NE(item.raw->find("n" + clientEnd + "->" + serverEnd), std::string::npos) << *item.raw;
}

}  // namespace
}  // namespace veyra
