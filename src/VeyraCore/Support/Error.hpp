#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace veyra {

// Base of every error the system throws. `description()` is the human-readable text shown to a user or logged.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// A record or document that could not be read.
class DecodingError : public Error {
public:
    using Error::Error;
};

// A value that could not be written (a number that is not finite).
class EncodingError : public Error {
public:
    using Error::Error;
};

// The text a caught failure is reported with, for the boundaries that must never fail: an Error's description, a
// standard exception's what(), else `unknown` (a throw of something that is no exception). Null gives `unknown`.
inline std::string describe(std::exception_ptr failure, std::string_view unknown = "unknown error") {
    if (!failure) return std::string(unknown);
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string(unknown);
    }
}

}  // namespace veyra
