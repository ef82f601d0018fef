// SPDX-License-Identifier: MIT
#pragma once
#include <stdexcept>
#include <string>

// The platform's exception class. The message is UTF-8 text. An exception may wrap an inner
// one (std::throw_with_nested); the error box shows the innermost non-empty message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that is not a valid integer text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Reading or writing a file failed; the message says which file and why.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// A worker thread could not be created; the message gives the system's reason.
class EThread : public Exception {
public:
    using Exception::Exception;
};
