// Where the image of the final pass goes: one sink per output format. The pass output hands it
// the file, then every byte of the image with its position, then the total once the pass is
// over; the sink turns them into the format's text or bytes. Formats are chosen by name from
// the table in image_formats.def.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class ImageSink {
public:
    virtual ~ImageSink() = default;
    // The final pass starts; the file stays the caller's.
    virtual void begin(FILE* file) = 0;
    // n bytes of the image from position `at` on. False when a write failed.
    virtual bool bytes(uint64_t at, const uint8_t* p, size_t n) = 0;
    // The image is complete, `total` bytes: what the sink still holds goes to the file, which is
    // flushed. False when a write failed.
    virtual bool finish(uint64_t total) = 0;
    // The image may end at this position at most: the hex formats give a byte a 32-bit address,
    // so an image past 4 GiB cannot be written in them (fatal, as a failed write is).
    virtual uint64_t end_limit() const { return UINT64_MAX; }
};
