#pragma once

#include <exception>
#include <string>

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

}  // namespace veyra
