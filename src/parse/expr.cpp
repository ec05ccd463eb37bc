#include "parse/expr.h"

#include <climits>

#include "core/context.h"
#include "output/line_records.h"
#include "output/pass_output.h"
#include "symbols/labels.h"

namespace {
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// A zero divisor warns (in the final pass) and counts as 1.
int32_t divisor(Context& cx, int32_t b) {
    if (b != 0) return b;
    warn_final_pass(cx, MSG_DIV_ZERO, nullptr);
    return 1;
}
}  // namespace

int32_t expr_add(int32_t a, int32_t b) { return s(u(a) + u(b)); }
int32_t expr_sub(int32_t a, int32_t b) { return s(u(a) - u(b)); }
int32_t expr_mul(int32_t a, int32_t b) { return s(u(a) * u(b)); }

// -2147483648 / -1 wraps to -2147483648 (as the negation does), with remainder 0.
int32_t expr_div(Context& cx, int32_t a, int32_t b) {
    b = divisor(cx, b);
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}

int32_t expr_mod(Context& cx, int32_t a, int32_t b) {
    b = divisor(cx, b);
    if (b == -1) return 0;
    return a % b;
}

int32_t expr_shl(int32_t a, int32_t b) { return s(u(a) << (b & 31)); }
int32_t expr_sar(int32_t a, int32_t b) { return a >> (b & 31); }

double real_div(Context& cx, double a, double b) {
    // A NaN divisor counts as zero too: it fails the test that it differs from zero.
    if (!(b != 0.0) || b != b) {
        warn_final_pass(cx, MSG_DIV_ZERO, nullptr);
        b = 1.0;
    }
    return a / b;
}

namespace {

// A use of a label, for the symbols of the library's records: a lookup more, only then. Tested
// before the read, so that the read stays the call that ends the function.
[[gnu::noinline]] int32_t recorded_use(Context& cx, const char* name, int32_t (*read)(Context&, const char*)) {
    int32_t v = read(cx, name);
    records_symbol(cx, label_find(cx, name), false);
    return v;
}

}  // namespace

int32_t label_value_of(Context& cx, const char* name) {
    if (cx.records) [[unlikely]]
        return recorded_use(cx, name, label_value);
    return label_value(cx, name);
}

int32_t label_file_offset_of(Context& cx, const char* name) {
    if (cx.records) [[unlikely]]
        return recorded_use(cx, name, label_file_offset);
    return label_file_offset(cx, name);
}
