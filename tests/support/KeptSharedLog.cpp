#include "support/KeptSharedLog.hpp"

#include "VeyraCore/Support/AppLog.hpp"

namespace veyra::test {
namespace {

// Below a device, where no folder can be made, by root either: the log opens no file there and makes nothing.
const std::filesystem::path kNowhere = "/dev/null/veyra-test-log/veyra.log";

}  // namespace

KeptSharedLog::KeptSharedLog()
    : file_(AppLog::shared().fileURL()), echo_(AppLog::shared().echoToStderr()) {}

KeptSharedLog::~KeptSharedLog() {
    const auto file = file_.value_or(kNowhere);
    AppLog::shared().configure(file.parent_path(), file.filename().string());
    AppLog::shared().setEchoToStderr(echo_);
}

}  // namespace veyra::test
