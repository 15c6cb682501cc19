/*
 * Builds the default data folder under the user's home. The home comes from HOME, else from the
 * password database entry for the process's user, else "/". The two password-database lookups
 * share one helper that differs only in which entry field it copies.
 */
#include "VeyraCore/Settings/DefaultPaths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace veyra {

// The home folder is read once, when the object is built, and later changes to HOME are not seen.
DefaultPaths::DefaultPaths(std::string_view appName) : DefaultPaths(inHome(appName, currentHomeDirectory())) {}

DefaultPaths DefaultPaths::inHome(std::string_view appName, std::string homeDirectory) {
    auto folder = std::filesystem::path(homeDirectory) / ".veyra" / std::string(appName);
    return DefaultPaths(std::move(folder), std::move(homeDirectory));
}

std::string DefaultPaths::currentHomeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    auto account = accountHomeDirectory();
    return account.empty() ? "/" : account;
}

namespace {

// One text of the password database's entry for the user this process runs as; empty when there is none.
std::string accountEntry(char* passwd::*field) {
    // sysconf may report no limit (-1 or 0); the buffer then falls back to 16384 bytes.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A zero return with a null result means the user has no entry. That case, an error, and a
    // null field all give the empty text.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->*field != nullptr) {
        return result->*field;
    }
    return "";
}

}  // namespace

std::string DefaultPaths::accountHomeDirectory() { return accountEntry(&passwd::pw_dir); }

std::string DefaultPaths::accountUserName() { return accountEntry(&passwd::pw_name); }

}  // namespace veyra
