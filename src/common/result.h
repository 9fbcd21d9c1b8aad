// Host-side failures are values: a Result holds either a value or one error text.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class Result {
public:
    // Both constructors are implicit, so a function can return either a value or fail(...)
    // directly.
    Result(T value) : data_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
    Result(Error error) : data_(std::move(error)) {}       // NOLINT(google-explicit-constructor)

    // Index 0 holds the value, so ok() is false only while an Error is held.
    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Like std::get, value(), * and -> throw std::bad_variant_access on an error Result, so check
    // ok() first.
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // On a success this throws std::bad_variant_access.
    const std::string& error() const { return std::get<1>(data_).message; }

private:
    std::variant<T, Error> data_;
};

// Success with no value, or one error text.
class Status {
public:
    Status() = default;
    // Only the message is kept. A default-constructed Status means success.
    Status(Error error) : error_(std::move(error.message)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Call this only when ok() is false: on success it dereferences an empty optional.
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

}  // namespace qm
