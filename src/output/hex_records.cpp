/*
 * Formats records into a fixed block that is written out once the longest record might not fit, so
 * a final flush must follow the last put. A failed write sticks until begin, and text gathered
 * after it is dropped.
 */
#include "output/hex_records.h"

#include <string>

#include "diag/diag.h"

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

}  // namespace

void HexRecords::begin(FILE* f) {
    file = f;
    failed = false;
    used = 0;
}

void HexRecords::put(const char* lead, const uint8_t* head, size_t head_n, const uint8_t* data, size_t n,
                     RecordChecksum kind) {
    if (used + LONGEST > BLOCK) flush();
    char* out = text + used;
    while (*lead) *out++ = *lead++;
    unsigned sum = 0;
    auto hex = [&](const uint8_t* p, size_t k) {
        for (size_t i = 0; i < k; i++) {
            sum += p[i];
            *out++ = HEX[p[i] >> 4];
            *out++ = HEX[p[i] & 15];
        }
    };
    hex(head, head_n);
    hex(data, n);
    // Bytes 01 and 02 sum to 3, giving FD negated or FC inverted.
    uint8_t check = static_cast<uint8_t>(kind == CHECKSUM_NEGATED ? 0u - sum : ~sum);
    hex(&check, 1);
    *out++ = '\n';
    used = static_cast<size_t>(out - text);
}

bool HexRecords::flush() {
    if (used && !failed && std::fwrite(text, 1, used, file) != used) failed = true;
    used = 0;
    return !failed;
}
