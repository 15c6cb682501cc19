#include "VeyraMac/Platform/RunningCode.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "VeyraCore/Support/Hex.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {
namespace {

std::optional<std::string> hashIn(const SecurityFramework::Information& signing) {
    if (signing.status != 0 || !signing.information) return std::nullopt;
    const auto* unique = signing.information->member(SecurityFramework::infoUnique);
    const auto* data = unique == nullptr ? nullptr : unique->ifData();
    if (data == nullptr) return std::nullopt;
    return lowerHex(data->bytes.data(), data->bytes.size());
}

std::string resolved(const std::string& path) {
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path : result.string();
}

bool inside(const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

}  // namespace

RunningCode::DiskHashes RunningCode::diskHashes(SecurityFramework& security, const std::string& path) {
    DiskHashes result;
    const std::array<std::optional<std::string>, 3> architectures = {std::nullopt, "arm64", "x86_64"};
    for (const auto& architecture : architectures) {
        const auto code = security.staticCodeCreateWithPathAndAttributes(path, architecture, 0);
        if (code.status != 0 || !code.object) continue;
        if (!architecture && security.staticCodeCheckValidity(code.object, 0, nullptr) == SecurityFramework::notSigned) {
            return {.hashes = {}, .unsigned_ = true};
        }
        const auto hash = hashIn(security.codeCopySigningInformation(code.object, 0));
        if (hash && std::find(result.hashes.begin(), result.hashes.end(), *hash) == result.hashes.end()) {
            result.hashes.push_back(*hash);
        }
    }
    return result;
}

RunningCode::DiskHashes RunningCode::diskHashes(const std::string& path) {
    return diskHashes(*Platform::shared()->security, path);
}

std::optional<std::string> RunningCode::uniqueHash(SecurityFramework& security, const SecurityFramework::Handle& code) {
    return hashIn(security.codeCopySigningInformation(code, 0));
}

bool RunningCode::isSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto first = resolved(a);
    const auto second = resolved(b);
    return first == second || inside(first, second) || inside(second, first);
}

RunningCodeInfo RunningCode::validate(SecurityFramework& security, int32_t pid, const std::string& diskPath) {
    RunningCodeInfo info;
    const auto disk = diskHashes(security, diskPath);
    if (disk.unsigned_) {
        info.error = "unsigned";
        return info;
    }
    if (!disk.hashes.empty()) info.diskCdhash = disk.hashes.front();

    const auto code = security.codeCopyGuestWithAttributes(pid, 0);
    if (code.status != 0 || !code.object) {
        info.error = "process " + std::to_string(pid) + " has no code object (gone?)";
        return info;
    }
    const auto status = security.codeCheckValidity(code.object, 0, nullptr);
    info.valid = status == 0;
    if (!info.valid) info.error = CodeSignature::message(security, status, "OSStatus " + std::to_string(status));

    if (const auto staticCode = security.codeCopyStaticCode(code.object, 0); staticCode.status == 0 && staticCode.object) {
        if (auto path = security.codeCopyPath(staticCode.object, 0); path.status == 0 && path.path) {
            info.path = std::move(path.path);
        }
        info.cdhash = uniqueHash(security, staticCode.object);
    }

    if (info.path && !isSameFile(*info.path, diskPath)) {
        info.error = "process " + std::to_string(pid) + " is now " + *info.path + ", not the program that was scanned";
        return info;
    }
    if (info.cdhash && !disk.hashes.empty()) {
        info.matchesDisk = std::find(disk.hashes.begin(), disk.hashes.end(), *info.cdhash) != disk.hashes.end();
    }
    return info;
}

RunningCodeInfo RunningCode::validate(const Platform& platform, int32_t pid, const std::string& diskPath) {
    return validate(*platform.security, pid, diskPath);
}

RunningCodeInfo RunningCode::validate(int32_t pid, const std::string& diskPath) {
    return validate(*Platform::shared(), pid, diskPath);
}

}  // namespace veyra
