// A program that starts as veyra-cli does, takes exit signals as it does, and then saves scan records into the
// folder it is given over and over until a signal ends it, or for at most a minute; it writes "ready" on standard
// output once it has saved each record, its handling of exit signals in place. The store's tests interrupt it in
// the middle of its saves.
#include <chrono>
#include <cstdio>
#include <string>

#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/ExitSignals.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    veyra::endChildrenOnExitSignals();
    veyra::JSONFileScanStore store{std::filesystem::path(argv[1])};
    // A few records saved in turn, each large enough that its write takes a while.
    std::vector<veyra::ScanRecord> records;
    for (const char* id : {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3302",
                           "3F2504E0-4F89-11D3-9A0C-0305E82C3303"}) {
        veyra::ScanRecord record{.id = *veyra::UUID::parse(id),
                                 .prompt = {.title = "\"Zoom\" would like to access the camera.",
                                            .requesterName = "Zoom",
                                            .service = veyra::PermissionService::camera}};
        record.evidence.push_back(veyra::EvidenceItem{.key = "sha256", .raw = std::string(64 * 1024, 'x')});
        records.push_back(std::move(record));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (unsigned long round = 0; std::chrono::steady_clock::now() < end; ++round) {
        auto& record = records[round % records.size()];
        record.outputTokens = static_cast<int64_t>(round);
        store.save(record);
        if (round + 1 == records.size()) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
    return 3;
}
