// The JSON-RPC error codes of the protocol and the exception a handler throws to answer with one.
#pragma once
#include <stdexcept>
#include <string>

enum ErrorCode {
    PARSE_ERROR = -32700,
    INVALID_REQUEST = -32600,
    METHOD_NOT_FOUND = -32601,
    INVALID_PARAMS = -32602,
    INTERNAL_ERROR = -32603,
    SERVER_NOT_INITIALIZED = -32002,
    REQUEST_FAILED = -32803,  // understood, but it cannot be done (a rename to a reserved word)
};

struct RequestError : std::runtime_error {
    RequestError(ErrorCode c, const std::string& message) : std::runtime_error(message), code(c) {}
    ErrorCode code;
};
