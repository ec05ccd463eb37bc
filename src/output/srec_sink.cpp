// -f srec: Motorola S-records. An S0 header, data records of 16 bytes, then the termination
// record that matches them. The address width is chosen by the size of the whole image: S1
// (16-bit addresses) when it fits in 64 KiB, S2 (24-bit) in 16 MiB, S3 (32-bit) beyond; they end
// with S9, S8 and S7. The size is known only when the final pass is over (a pass whose labels
// settle late may differ from the one before), so the bytes wait in an anonymous temporary file,
// which keeps memory bounded whatever the image's size, and the records are written at the end.
#include <memory>

#include "output/hex_records.h"
#include "output/image_sink.h"
#include "platform/platform.h"

namespace {

constexpr size_t PER_RECORD = 16;

struct Width {
    uint64_t limit;  // images up to this size
    const char* data;
    const char* end;
    size_t address_bytes;
};
constexpr Width WIDTHS[] = {
    {uint64_t{1} << 16, "S1", "S9", 2},
    {uint64_t{1} << 24, "S2", "S8", 3},
    {uint64_t{1} << 32, "S3", "S7", 4},
};

class SrecSink : public ImageSink {
public:
    uint64_t end_limit() const override { return HEX_IMAGE_END; }
    ~SrecSink() override {
        if (held) std::fclose(held);
    }

    void begin(FILE* f) override {
        file = f;
        held_end = 0;
    }

    bool bytes(uint64_t at, const uint8_t* p, size_t n) override {
        if (!held && !(held = platform_temp_stream())) return false;
        if (at != held_end && std::fseek(held, static_cast<long>(at), SEEK_SET) != 0) return false;
        held_end = at + n;
        return std::fwrite(p, 1, n, held) == n;
    }

    bool finish(uint64_t total) override {
        const Width* w = WIDTHS;
        while (total > w->limit) w++;
        out.begin(file);
        record("S0", 0, nullptr, 0);  // the header, with no text
        if (total > 0 && !put_held(*w, total)) return false;
        record(w->end, 0, nullptr, 0, w->address_bytes);  // the start address: 0
        return out.flush() && std::fflush(file) == 0;
    }

private:
    // One record: the count, the address in `width` bytes, the data.
    void record(const char* lead, uint64_t address, const uint8_t* p, size_t n, size_t width = 2) {
        uint8_t head[5];
        head[0] = static_cast<uint8_t>(width + n + 1);  // address, data and checksum
        for (size_t i = 0; i < width; i++) head[1 + i] = static_cast<uint8_t>(address >> (8 * (width - 1 - i)));
        out.put(lead, head, 1 + width, p, n, CHECKSUM_INVERTED);
    }

    bool put_held(const Width& w, uint64_t total) {
        if (!held || std::fflush(held) != 0 || std::fseek(held, 0, SEEK_SET) != 0) return false;
        for (uint64_t at = 0; at < total;) {
            size_t want = total - at < sizeof block ? static_cast<size_t>(total - at) : sizeof block;
            size_t got = std::fread(block, 1, want, held);
            if (got == 0) return false;
            for (size_t i = 0; i < got; i += PER_RECORD)
                record(w.data, at + i, block + i, got - i < PER_RECORD ? got - i : PER_RECORD, w.address_bytes);
            at += got;
            if (!out.ok()) return false;
        }
        return true;
    }

    HexRecords out;
    FILE* file = nullptr;
    FILE* held = nullptr;    // the image so far; removed when closed
    uint64_t held_end = 0;   // the position after the last byte written to it
    uint8_t block[1 << 16];  // the held image read back, a block at a time
};

}  // namespace

std::unique_ptr<ImageSink> make_srec_sink() { return std::make_unique<SrecSink>(); }
