#include "parse/line_records.h"

#include <cstring>
#include <vector>

#include "core/context.h"
#include "encode/emit.h"
#include "grammar.h"
#include "output/pass_output.h"
#include "parse/statements.h"
#include "scan/keywords.h"
#include "symbols/labels.h"

bool records_on = false;
bool records_armed = false;

namespace {

// Past this (notes and kept bytes together), later passes read the text again: memory stays
// bounded whatever the source.
size_t max_records = size_t{256} << 20;
constexpr uint32_t MAX_BYTES_EVENT = (1u << 24) - 1;
static_assert(EQUTEXT < records_line::TOKEN_KINDS);

bool allowed = true;
bool given_up = false;
bool ready = false;
int32_t first_line = 0;  // the line the notes begin with
// At a line end the parser's stack holds the lines so far and the line end: the state every
// noted line starts from.
constexpr int32_t LINE_START_DEPTH = 2;

struct Shape {
    uint32_t begin;
    uint32_t count;
};
std::vector<uint32_t> shape_units;  // every shape's events, one after another
std::vector<Shape> shapes;
std::vector<uint32_t> slots;   // open-addressed index of shapes by their events: shape + 1, 0 free
std::vector<uint32_t> values;  // per line: its shape, then its values
std::vector<char> texts;
std::vector<uint8_t> kept;     // the bytes and repeated items of the lines whose output is kept
std::vector<char> defined;     // the names those lines define, one after another

// The line being noted: its two event lists, the values of each, and what it started from.
std::vector<uint32_t> parsed_store(256), put_out_store(256);
std::vector<uint32_t> parse_values;
std::vector<uint32_t> out_values;
size_t texts_at_start = 0;
size_t kept_at_start = 0;
size_t defined_at_start = 0;
uint32_t uses_at_start = 0;
int32_t depth_at_start = 0;

uint32_t uses(Context& cx) { return cx.labels->label_uses + position_uses; }

std::vector<uint32_t>& store_of(Context& cx, const records_line::Events& e) {
    return &e == &records_line::parsed ? parsed_store : put_out_store;
}

uint32_t hash_of(const uint32_t* u, size_t n) {
    uint64_t h = n;
    for (size_t i = 0; i < n; i++) h = (h ^ u[i]) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

void grow_slots(Context& cx) {
    std::vector<uint32_t> bigger(slots.empty() ? 1024 : slots.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (uint32_t id = 0; id < shapes.size(); id++) {
        const Shape& s = shapes[id];
        size_t i = hash_of(&shape_units[s.begin], s.count) & mask;
        while (bigger[i]) i = (i + 1) & mask;
        bigger[i] = id + 1;
    }
    slots.swap(bigger);
}

uint32_t shape_of(Context& cx, const uint32_t* u, size_t n) {
    if ((shapes.size() + 1) * 2 > slots.size()) grow_slots(cx);
    size_t mask = slots.size() - 1;
    for (size_t i = hash_of(u, n) & mask;; i = (i + 1) & mask) {
        uint32_t at = slots[i];
        if (!at) {
            shapes.push_back(Shape{static_cast<uint32_t>(shape_units.size()), static_cast<uint32_t>(n)});
            shape_units.insert(shape_units.end(), u, u + n);
            slots[i] = static_cast<uint32_t>(shapes.size());
            return static_cast<uint32_t>(shapes.size() - 1);
        }
        const Shape& s = shapes[at - 1];
        if (s.count == n && std::memcmp(&shape_units[s.begin], u, n * sizeof(uint32_t)) == 0) return at - 1;
    }
}

void free_all(Context& cx) {
    std::vector<uint32_t>().swap(shape_units);
    std::vector<Shape>().swap(shapes);
    std::vector<uint32_t>().swap(slots);
    std::vector<uint32_t>().swap(values);
    std::vector<char>().swap(texts);
    std::vector<uint8_t>().swap(kept);
    std::vector<char>().swap(defined);
    ready = false;
}

void give_up(Context& cx) {
    records_on = false;
    given_up = true;
    output_set_tap(cx, nullptr);
    free_all(cx);
}

void begin_line(Context& cx) {
    records_line::parsed.at = parsed_store.data();
    records_line::put_out.at = put_out_store.data();
    parse_values.clear();
    out_values.clear();
    texts_at_start = texts.size();
    kept_at_start = kept.size();
    defined_at_start = defined.size();
    uses_at_start = uses(cx);
    depth_at_start = records_line::depth;
}

// A line that has used a label or the location counter is walked again: what it puts out is
// not kept.
bool walked_again(Context& cx) { return uses(cx) != uses_at_start; }

void tap_bytes(Context& cx, const uint8_t* b, size_t n) {
    if (walked_again(cx)) return;
    if (n <= 8)
        for (size_t i = 0; i < n; i++) kept.push_back(b[i]);
    else
        kept.insert(kept.end(), b, b + n);
    // Bytes put out one after another are one event.
    records_line::Events& e = records_line::put_out;
    while (n > 0) {
        uint32_t* last = e.at - 1;
        if (e.at > put_out_store.data() && (*last & 0xFF) == EV_BYTES && (*last >> 8) < MAX_BYTES_EVENT) {
            uint32_t room = MAX_BYTES_EVENT - (*last >> 8);
            uint32_t now = n < room ? static_cast<uint32_t>(n) : room;
            *last += now << 8;
            n -= now;
        } else {
            note(cx, e, EV_BYTES);
        }
    }
}

void tap_repeated(Context& cx, int64_t copies, int n, const uint8_t* b) {
    if (walked_again(cx)) return;
    kept.insert(kept.end(), b, b + n);
    note(cx, records_line::put_out, EV_REPEAT, static_cast<uint32_t>(n));
    uint64_t c = static_cast<uint64_t>(copies);
    out_values.push_back(static_cast<uint32_t>(c));
    out_values.push_back(static_cast<uint32_t>(c >> 32));
}

void tap_warning(Context& cx, MessageId id, const char* text) {
    uint32_t above =
        static_cast<uint32_t>(id) | (text ? 1u << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 9 : 0);
    if (records_line::reading) {
        note(cx, records_line::parsed, EV_READ_WARNING, above);
        note(cx, records_line::put_out, EV_READ_WARNING, above);
    } else if (!walked_again(cx)) {
        note(cx, records_line::put_out, EV_WARNING, above);
    }
}

void tap_echo(Context& cx, char c) {
    note(cx, records_line::parsed, EV_ECHO, static_cast<uint8_t>(c));
    note(cx, records_line::put_out, EV_ECHO, static_cast<uint8_t>(c));
}

const OutputTap tap = {tap_bytes, tap_repeated, tap_warning, tap_echo};

bool shift_classes_known = false;

void learn_shift_classes(Context& cx) {
    using namespace records_line;
    for (size_t i = 0; i < keyword_count; i++) {
        const Keyword& k = keyword_table[i];
        if (k.op >= 0) shift_class[k.token] |= SHIFT_OP;
        if (k.ext >= 0) shift_class[k.token] |= SHIFT_EXT;
    }
    shift_class[NUMBER] = SHIFT_NUM;
    shift_class[FLOAT] = SHIFT_REAL;
    shift_class[IDENT] = shift_class[STRING] = shift_class[EQUTEXT] = SHIFT_TEXT;
    grammar_mark_no_effect(no_effect, RULES);
    shift_classes_known = true;
}

std::vector<SemValue> stack;

}  // namespace

namespace records_line {
Events parsed = {nullptr, nullptr}, put_out = {nullptr, nullptr};
int32_t depth = 0;
bool reading = false;
uint8_t shift_class[TOKEN_KINDS];
bool no_effect[RULES];

void grow(Context& cx, Events& e) {
    std::vector<uint32_t>& store = store_of(cx, e);
    size_t used = static_cast<size_t>(e.at - store.data());
    store.resize(store.size() * 2);
    e.at = store.data() + used;
    e.limit = store.data() + store.size();
}

void shift_other(Context& cx, int kind, const SemValue& v) {
    switch (shift_class[kind]) {
    case SHIFT_NUM:
        note(cx, parsed, EV_SHIFT_NUM);
        parse_values.push_back(static_cast<uint32_t>(v.num));
        break;
    case SHIFT_REAL: {
        uint32_t w[2];
        std::memcpy(w, &v.real, sizeof w);
        note(cx, parsed, EV_SHIFT_REAL);
        parse_values.push_back(w[0]);
        parse_values.push_back(w[1]);
        break;
    }
    default: {
        note(cx, parsed, EV_SHIFT_TEXT);
        parse_values.push_back(static_cast<uint32_t>(texts.size()));
        size_t n = std::strlen(v.str) + 1;
        texts.insert(texts.end(), v.str, v.str + n);
    }
    }
}

// The line is noted whole. If it used nothing that can change between passes and left the
// parser's stack as deep as it found it (so that skipping its reductions leaves the stack as the
// next line needs it), it keeps what it put out; else what it parsed.
void end_line(Context& cx) {
    bool keep_output = uses(cx) == uses_at_start && depth == depth_at_start;
    if (keep_output) {
        texts.resize(texts_at_start);
        values.push_back(shape_of(cx, put_out_store.data(), static_cast<size_t>(put_out.at - put_out_store.data())));
        values.insert(values.end(), out_values.begin(), out_values.end());
    } else {
        kept.resize(kept_at_start);
        defined.resize(defined_at_start);
        values.push_back(shape_of(cx, parsed_store.data(), static_cast<size_t>(parsed.at - parsed_store.data())));
        values.insert(values.end(), parse_values.begin(), parse_values.end());
    }
    if (records_size(cx) > max_records) {
        give_up(cx);
        return;
    }
    begin_line(cx);
}
}  // namespace records_line

void records_allow(bool a) { allowed = a; }
void records_set_limit(size_t bytes) { max_records = bytes; }

void records_note_definition(Context& cx, const char* name) {
    if (!records_on || walked_again(cx)) return;
    records_line::note(cx, records_line::put_out, EV_DEFINE);
    defined.insert(defined.end(), name, name + std::strlen(name) + 1);
}

void records_start(Context& cx) {
    free_all(cx);
    records_armed = allowed && !given_up;
    if (records_armed && !shift_classes_known) learn_shift_classes(cx);
}

void records_begin(Context& cx) {
    records_armed = false;
    records_on = true;
    first_line = cx.line_number;
    records_line::depth = LINE_START_DEPTH;
    records_line::reading = false;
    records_line::parsed.limit = parsed_store.data() + parsed_store.size();
    records_line::put_out.limit = put_out_store.data() + put_out_store.size();
    begin_line(cx);
    output_set_tap(cx, &tap);
}

void records_stop(Context& cx) {
    records_armed = false;
    if (!records_on) return;
    output_set_tap(cx, nullptr);
    records_line::end_line(cx);
    if (!records_on) return;
    records_on = false;
    ready = true;
}

void records_discard(Context& cx) { free_all(cx); }
bool records_ready(Context& cx) { return ready; }
int32_t records_first_line(Context& cx) { return first_line; }
void records_release(Context& cx) {
    free_all(cx);
    std::vector<SemValue>().swap(stack);
}

size_t records_size(Context& cx) {
    return (shape_units.size() + values.size() + slots.size()) * sizeof(uint32_t) + shapes.size() * sizeof(Shape) +
           texts.size() + kept.size() + defined.size();
}

void records_walk(Context& cx, int32_t line_read) {
    // As deep as Bison's stack may grow, and one more for the value an empty rule copies.
    stack.resize(10000 + 2);
    SemValue* top = stack.data() + LINE_START_DEPTH;
    const uint32_t* v = values.data();
    const uint32_t* end = v + values.size();
    char* text = texts.data();
    const uint8_t* out = kept.data();
    const char* name = defined.data();
    while (v < end) {
        const Shape& s = shapes[*v++];
        for (const uint32_t *u = &shape_units[s.begin], *last = u + s.count; u < last; u++) {
            uint32_t e = *u;
            uint32_t above = e >> 8;
            switch (static_cast<RecordEvent>(e & 0xFF)) {
            case EV_REDUCE:
                if (!grammar_reduce(cx, static_cast<int>(above), top)) goto ended;
                break;
            case EV_SHIFT:
                ++top;
                break;
            case EV_SHIFT_WORD:
                ++top;
                top->op = static_cast<uint8_t>(above);
                top->ext = static_cast<uint8_t>(above >> 8);
                break;
            case EV_SHIFT_NUM:
                (++top)->num = static_cast<int32_t>(*v++);
                break;
            case EV_SHIFT_REAL:
                std::memcpy(&(++top)->real, v, sizeof(double));
                v += 2;
                break;
            case EV_SHIFT_TEXT:
                (++top)->str = text + *v++;
                break;
            case EV_LINE_DONE:
                line_done(cx, line_read);
                line_read = 0;
                break;
            case EV_NEWLINE:
                line_read = cx.line_number++;
                break;
            case EV_READ_WARNING:
            case EV_WARNING: {
                char c[2] = {static_cast<char>(above >> 9), 0};
                warn_final_pass(cx, static_cast<MessageId>(above & 0xFF), above & 0x100 ? c : nullptr);
                break;
            }
            case EV_ECHO:
                output_echo(cx, static_cast<char>(above));
                break;
            case EV_BYTES:
                emit_bytes(cx, static_cast<int>(above), out);
                out += above;
                break;
            case EV_REPEAT: {
                uint64_t copies = v[0] | static_cast<uint64_t>(v[1]) << 32;
                v += 2;
                emit_repeated(cx, static_cast<int64_t>(copies), static_cast<int>(above), out);
                out += above;
                break;
            }
            case EV_DEFINE:
                define_label(cx, name);
                name += std::strlen(name) + 1;
                break;
            case RECORD_EVENTS:
                break;
            }
        }
    }
ended:
    pass_done(cx, line_read);
}
