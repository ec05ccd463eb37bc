// -f ihex: Intel HEX. A data record (type 00) holds 16 bytes of the image and the low 16 bits of
// their position; before the first record past each 64 KiB boundary an extended linear address
// record (type 04) gives the upper 16 bits. An end-of-file record (type 01) closes the file.
// Records stream out as the bytes come: nothing waits for the end of the pass.
#include <algorithm>
#include <cstring>
#include <memory>

#include "output/hex_records.h"
#include "output/image_sink.h"

namespace {

constexpr uint8_t DATA = 0x00, END_OF_FILE = 0x01, LINEAR_ADDRESS = 0x04;
constexpr size_t PER_RECORD = 16;
constexpr uint64_t SEGMENT = 1 << 16;  // what the 16-bit address of a record spans

class IhexSink : public ImageSink {
public:
    uint64_t end_limit() const override { return HEX_IMAGE_END; }
    void begin(FILE* file) override {
        out.begin(file);
        this->file = file;
        used = 0;
        upper = 0;  // a reader starts with upper bits 0: no type 04 record before the first 64 KiB
    }

    bool bytes(uint64_t at, const uint8_t* p, size_t n) override {
        if (used && at != start + used) put_data();
        while (n > 0) {
            if (used == 0) start = at;
            // A record never crosses a 64 KiB boundary: its address would wrap.
            uint64_t to_boundary = SEGMENT - (start + used) % SEGMENT;
            size_t take = static_cast<size_t>(std::min<uint64_t>({PER_RECORD - used, n, to_boundary}));
            std::memcpy(data + used, p, take);
            used += take;
            at += take;
            p += take;
            n -= take;
            if (used == PER_RECORD || take == to_boundary) put_data();
        }
        return out.ok();
    }

    bool finish(uint64_t) override {
        if (used) put_data();
        put(END_OF_FILE, 0, nullptr, 0);
        return out.flush() && (!file || std::fflush(file) == 0);
    }

private:
    void put(uint8_t type, uint16_t address, const uint8_t* p, size_t n) {
        const uint8_t head[] = {static_cast<uint8_t>(n), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
        out.put(":", head, sizeof head, p, n, CHECKSUM_NEGATED);
    }

    void put_data() {
        uint16_t high = static_cast<uint16_t>(start >> 16);
        if (high != upper) {
            upper = high;
            const uint8_t bits[] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high)};
            put(LINEAR_ADDRESS, 0, bits, sizeof bits);
        }
        put(DATA, static_cast<uint16_t>(start), data, used);
        used = 0;
    }

    HexRecords out;
    FILE* file = nullptr;
    uint64_t start = 0;  // the position of data[0]
    size_t used = 0;
    uint16_t upper = 0;  // the upper 16 address bits the reader holds
    uint8_t data[PER_RECORD];
};

}  // namespace

std::unique_ptr<ImageSink> make_ihex_sink() { return std::make_unique<IhexSink>(); }
