#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace perch {

// What went wrong, as far as the shell decides on it or reports it.
enum class ErrorKind : unsigned char {
    invalid_argument,  // what the caller passed is malformed or out of range
    not_found,         // what the caller named does not exist
    refused,           // the caller may not do this: the access table, a policy
    limit,             // over a bound the shell sets on size, depth or count
    os,                // an operating system call failed; os_code holds its code
    engine,            // the web engine failed a step
    internal,          // the shell's own data or state is not as it must be
};

// A failure as a value: its kind, a display text, and the operating system's
// error code when the failure came from the OS (0 otherwise). Made as
// Error{kind, text} or Error{kind, text, code}: a text alone does not convert.
struct Error {
    // The same failure as a step of a larger one: "<context>: <message>".
    [[gnu::cold]] Error within(const std::string& context) const;

    ErrorKind kind;
    std::string message;
    long os_code = 0;
};

// The outcome of an operation: its value, or an Error. Nothing in the shell
// throws across a C callback or a thread boundary; this is what travels instead.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

    // For PERCH_TRY, which has checked ok() first: the value or the error,
    // moved out without a second check.
    T release_value() { return std::move(*std::get_if<0>(&state_)); }
    Error&& release_error() { return std::move(*std::get_if<1>(&state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

    void release_value() {}
    Error&& release_error() { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

}  // namespace perch

// The value of a Result, or, when it failed, a return of its Error from the
// enclosing function (which returns a Result too):
//     const Image image = PERCH_TRY(decode_image(bytes));
//     PERCH_TRY(window.show());
// A GNU statement expression, which GCC and Clang both take.
// Variadic, so that a comma in the expression (template arguments) needs no
// parentheses of its own. The Result is held by value: a call's is the call's
// own (nothing copied), a named one's is a copy, so its error or value is
// moved out of the copy and never out of the name.
#define PERCH_TRY(...)                                                       \
    __extension__({                                                          \
        auto perch_try_result = (__VA_ARGS__);                               \
        if (!perch_try_result.ok()) return perch_try_result.release_error(); \
        perch_try_result.release_value();                                    \
    })
