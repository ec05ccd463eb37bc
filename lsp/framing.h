// The base protocol's framing: a header of `Content-Length: N` (and other fields, ignored), an
// empty line, then N bytes of JSON.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

enum class FrameRead { Message, End, BadHeader };

// Reads one message body into `body`. A header without a usable Content-Length is BadHeader; the
// reader stays in step with the stream, since a header ends at its empty line.
FrameRead read_frame(FILE* in, std::string& body);

// Writes whole frames; the worker thread and the main thread share one writer.
class FrameWriter {
public:
    explicit FrameWriter(FILE* out) : out_(out) {}
    void write(const std::string& body);

private:
    FILE* out_;
    std::mutex mutex_;
};
