#include "veyra-inspect/InspectContext.hpp"

#include <cerrno>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace veyra::inspect {
namespace {

// The home folder the user database gives the user this process runs as; empty when it names none. HOME is not
// consulted: whoever starts the inspector chooses its environment.
std::string accountHome() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "";
}

}  // namespace

InspectContext::Sink InspectContext::fileDescriptor(int descriptor) {
    return [descriptor](std::string_view text) {
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t written = ::write(descriptor, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                return;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    };
}

InspectContext InspectContext::standard(int argc, char** argv, char** environment) {
    InspectContext context;
    for (int index = 1; index < argc; ++index) context.arguments.emplace_back(argv[index]);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        context.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    context.out = fileDescriptor(STDOUT_FILENO);
    context.err = fileDescriptor(STDERR_FILENO);
    context.home = accountHome();
    std::error_code error;
    context.currentDirectory = std::filesystem::current_path(error).string();
    return context;
}

}  // namespace veyra::inspect
