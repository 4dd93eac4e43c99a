// The error hierarchy of the engine and the shell.
//
// Operations that fail because of their caller (a bad argument, a missing key, a file
// that cannot be read) throw one of these. The Lua binding turns them into Lua errors
// with the same message, so scripts see the text given here. Failures that an
// operation reports as a value (status codes, false, an empty result) never throw.
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// Root of every error the engine and the shell raise on purpose.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// An argument has a value the operation does not accept.
class ArgumentError : public Error {
public:
    using Error::Error;
};

// A required argument is absent.
class ArgumentNullError : public ArgumentError {
public:
    explicit ArgumentNullError(const std::string& paramName)
        : ArgumentError("Value cannot be null. (Parameter '" + paramName + "')"),
          m_paramName(paramName) {}
    const std::string& ParamName() const { return m_paramName; }

private:
    std::string m_paramName;
};

// Text that should hold a number, a date or a structured value does not.
class FormatError : public Error {
public:
    using Error::Error;
};

// A value is of another type than the one asked for.
class TypeMismatchError : public Error {
public:
    using Error::Error;
};

// A lookup by key or type found nothing.
class KeyNotFoundError : public Error {
public:
    using Error::Error;
};

// A file or directory operation failed.
class IOError : public Error {
public:
    using Error::Error;
};

// The object is not in a state that allows the operation.
class InvalidOperationError : public Error {
public:
    using Error::Error;
};

}  // namespace engine
