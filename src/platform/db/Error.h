#pragma once
// Errors of the data-access layer.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brl::db {

// Misuse of the layer: an unknown field or parameter, a closed dataset, a missing
// connection or transaction.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A value that cannot be converted to the kind asked for.
class ConversionError : public Error {
public:
    explicit ConversionError(const std::string& message) : Error(message) {}
};

// A statement that would store a text holding a character the connection's character set
// cannot hold (ConnectionOptions::RefuseUnstorableText): raised before the statement runs.
class UnstorableText : public Error {
public:
    explicit UnstorableText(std::string parameter)
        : Error("Parameter " + parameter + ": a text with a character the connection's character set cannot hold"),
          parameter_(std::move(parameter)) {}
    const std::string& Parameter() const { return parameter_; }

private:
    std::string parameter_;
};

// An error reported by Firebird (server or client library). Number() is the first
// error code of the status vector (an ISC number such as 335544345).
class DatabaseError : public Error {
public:
    DatabaseError(std::string message, std::vector<std::intptr_t> codes, std::vector<int> systemErrors = {});

    std::intptr_t Number() const { return codes_.empty() ? 0 : codes_.front(); }
    // Every error code of the status vector, in order.
    const std::vector<std::intptr_t>& Codes() const { return codes_; }
    bool HasCode(std::intptr_t code) const;
    // The database could not be reached, or the connection to it was lost: the network,
    // a server stopped, shut down or refusing connections while it starts or stops, a
    // file that could not be opened. Such a failure may pass by itself; a refused login,
    // a missing table or a bad value does not.
    bool Unreachable() const;
    // The operating system's error numbers the status vector carries (errno values of
    // the machine that failed: a file the engine could not read or write). A server sends
    // them as their texts; those of a full disk are read back as their numbers.
    const std::vector<int>& SystemErrors() const { return systemErrors_; }
    // The engine could not write for lack of room: its file's disk is full (ENOSPC, as a
    // full volume gives it with isc_io_error and isc_io_write_err) or over its quota.
    bool NoSpace() const;

private:
    std::vector<std::intptr_t> codes_;
    std::vector<int> systemErrors_;
};

}  // namespace brl::db
