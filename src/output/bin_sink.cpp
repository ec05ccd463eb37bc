// -f bin, the default: the flat image, each byte at its position in the file. The bytes go
// straight to the (buffered) file, so those written before a syntax error or a fatal error in
// the final pass stay in it when the process ends (the one-argument form keeps them).
#include <memory>

#include "output/image_sink.h"

namespace {

class BinSink : public ImageSink {
public:
    void begin(FILE* f) override {
        file = f;
        end = 0;
    }
    bool bytes(uint64_t at, const uint8_t* p, size_t n) override {
        // The pass puts out its bytes in order, so the file stands at `at` and never seeks.
        if (at != end && std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return false;
        end = at + n;
        return std::fwrite(p, 1, n, file) == n;
    }
    bool finish(uint64_t) override { return !file || std::fflush(file) == 0; }

private:
    FILE* file = nullptr;
    uint64_t end = 0;  // the position after the last byte written
};

}  // namespace

std::unique_ptr<ImageSink> make_bin_sink() { return std::make_unique<BinSink>(); }
