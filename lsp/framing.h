// The base protocol's framing: a header of `Content-Length: N` (and other fields, ignored), an
// empty line, then N bytes of JSON.
#pragma once
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

enum class FrameRead { Message, End, BadHeader, TooLarge };

// The largest body read: a longer one is refused (TooLarge) and skipped as it arrives.
constexpr size_t MAX_BODY_BYTES = size_t{64} << 20;
// A header line longer than this is no header (BadHeader).
constexpr size_t MAX_HEADER_LINE = 4096;

// Reads one message body into `body`, as its bytes arrive (nothing is allocated for bytes that
// have not come). A header without a usable Content-Length is BadHeader; one above
// MAX_BODY_BYTES is TooLarge. After either the reader looks for the next `Content-Length:` in
// what follows, wherever it stands, so that it gets in step with the stream again.
class FrameReader {
public:
    explicit FrameReader(FILE* in) : in_(in) {}
    FrameRead read(std::string& body);

private:
    bool resynchronise();
    FILE* in_;
    bool lost_ = false;  // the last frame was refused: its body, if any, is to be skipped
    long long found_length_ = 0;  // the Content-Length that resynchronise found
};

// Writes whole frames; the worker thread and the main thread share one writer.
class FrameWriter {
public:
    explicit FrameWriter(FILE* out) : out_(out) {}
    void write(const std::string& body);

private:
    FILE* out_;
    std::mutex mutex_;
};
