/*
 * Turns one parsing pass into a compact record of its lines and replays that record in place of
 * the text. While noting is on, the parser's hooks and an output tap fill two event lists for the
 * current line, one of what was parsed and one of what was put out; the line end keeps one of
 * them, as a shape number and its values. The replay consumes these streams front to back, so the
 * code that writes an event and the code that walks it must agree on the values it takes. The
 * state lives in cx.notes, and a pass has to be started and stopped before its notes are walked.
 */
#include "parse/line_records.h"

#include <cstring>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"
#include "encode/emit.h"
#include "grammar.h"
#include "output/pass_output.h"
#include "parse/statements.h"
#include "scan/keywords.h"
#include "symbols/labels.h"

namespace {

// An event has 24 bits above its kind, so one EV_BYTES can count at most 16777215 bytes;
// keep_bytes splits a longer run over several events.
constexpr uint32_t MAX_BYTES_EVENT = (1u << 24) - 1;

// At a line end the parser's stack holds the lines so far and the line end: the state every
// noted line starts from.
constexpr int32_t LINE_START_DEPTH = 2;

using records_line::Events;
using records_line::Shape;

// Only a change in this sum since the line began matters, not its size: any difference means that
// the line must be walked again.
uint32_t uses(Context& cx) { return label_use_count(cx) + position_use_count(cx); }

// Tells the two lists apart by address, so e must be the member of s itself; a copy of parsed
// would be taken for put_out.
std::vector<uint32_t>& store_of(NotesState& s, const Events& e) {
    return &e == &s.parsed ? s.parsed_store : s.put_out_store;
}

// Starts from the length and returns the high half of the product, where the multiplication has
// mixed in the lower bits. Equal hashes prove nothing: shape_of still compares the events.
uint32_t hash_of(const uint32_t* u, size_t n) {
    uint64_t h = n;
    for (size_t i = 0; i < n; i++) h = (h ^ u[i]) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

// Doubles the index and enters the shapes afresh, since a shape's slot depends on the mask. The
// size stays a power of two, which the mask needs, and no events are compared because the stored
// shapes already differ.
void grow_slots(NotesState& notes) {
    std::vector<uint32_t> bigger(notes.slots.empty() ? 1024 : notes.slots.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (uint32_t id = 0; id < notes.shapes.size(); id++) {
        const Shape& s = notes.shapes[id];
        size_t i = hash_of(&notes.shape_units[s.begin], s.count) & mask;
        while (bigger[i]) i = (i + 1) & mask;
        // Stored as id + 1 so that shape 0 is not mistaken for a free slot.
        bigger[i] = id + 1;
    }
    notes.slots.swap(bigger);
}

// Follows the depth relative to the line's start and returns the highest point. Three shifts and a
// reduction of a three-symbol rule go 1, 2, 3, 1, so the peak is 3; a line that only sinks below
// its start has peak 0.
uint32_t peak_of(const uint32_t* u, size_t n) {
    int64_t depth = 0, peak = 0;
    for (size_t i = 0; i < n; i++) {
        switch (static_cast<RecordEvent>(u[i] & 0xFF)) {
        // The rule's symbols are popped and its one value pushed, so an empty rule raises the
        // depth by 1.
        case EV_REDUCE: depth += 1 - grammar_rule_length(static_cast<int>(u[i] >> 8)); break;
        case EV_SHIFT:
        case EV_SHIFT_WORD:
        case EV_SHIFT_NUM:
        case EV_SHIFT_REAL:
        case EV_SHIFT_TEXT: depth++; break;
        default: break;
        }
        if (depth > peak) peak = depth;
    }
    return static_cast<uint32_t>(peak);
}

uint32_t shape_of(NotesState& notes, const uint32_t* u, size_t count) {
    // At most half the slots are filled, so the probe below is sure to meet a free one. With 1024
    // slots the 513th shape makes the index grow; the first call finds it empty and creates it.
    if ((notes.shapes.size() + 1) * 2 > notes.slots.size()) grow_slots(notes);
    size_t mask = notes.slots.size() - 1;
    for (size_t i = hash_of(u, count) & mask;; i = (i + 1) & mask) {
        uint32_t at = notes.slots[i];
        if (!at) {
            notes.shapes.push_back(Shape{static_cast<uint32_t>(notes.shape_units.size()), static_cast<uint32_t>(count),
                                         peak_of(u, count)});
            notes.shape_units.insert(notes.shape_units.end(), u, u + count);
            // The shape was pushed just above, so the new size is its number plus one, the form
            // the slots hold.
            notes.slots[i] = static_cast<uint32_t>(notes.shapes.size());
            return static_cast<uint32_t>(notes.shapes.size() - 1);
        }
        const Shape& s = notes.shapes[at - 1];
        if (s.count == count && std::memcmp(&notes.shape_units[s.begin], u, count * sizeof(uint32_t)) == 0)
            return at - 1;
    }
}

// Swapping with empty vectors gives the memory back, which clear() would not do. The current
// line's lists, the walk's stack and given_up are left as they are.
void free_all(NotesState& s) {
    std::vector<uint32_t>().swap(s.shape_units);
    std::vector<Shape>().swap(s.shapes);
    std::vector<uint32_t>().swap(s.slots);
    std::vector<uint32_t>().swap(s.values);
    std::vector<char>().swap(s.texts);
    std::vector<uint8_t>().swap(s.kept);
    std::vector<char>().swap(s.defined);
    std::vector<char>().swap(s.warning_texts);
    s.ready = false;
}

// Counts the elements in use, not the capacity reserved, and leaves out the current line's lists
// and the walk's stack.
size_t size_of(const NotesState& s) {
    return (s.shape_units.size() + s.values.size() + s.slots.size()) * sizeof(uint32_t) +
           s.shapes.size() * sizeof(Shape) + s.texts.size() + s.kept.size() + s.defined.size() +
           s.warning_texts.size();
}

void set_noting(NotesState& s, bool on) {
    s.on = on;
    s.unnoted = on ? records_line::lookups().no_effect : records_line::lookups().every_rule;
}

// Drops the notes in the middle of a pass, which itself goes on parsing. With given_up set,
// records_start arms no further pass, and since ready is false, later ones have no notes to walk.
void give_up(Context& cx) {
    NotesState& s = *cx.notes;
    set_noting(s, false);
    s.given_up = true;
    output_set_tap(cx, nullptr);
    free_all(s);
}

// Remembers how long the stores are now, so that end_line can cut off the entries of whichever
// version it does not keep. The event lists are rewound, not freed, and used again for the next
// line.
void begin_line(Context& cx) {
    NotesState& s = *cx.notes;
    s.parsed.at = s.parsed_store.data();
    s.put_out.at = s.put_out_store.data();
    s.parse_values.clear();
    s.out_values.clear();
    s.texts_at_start = s.texts.size();
    s.kept_at_start = s.kept.size();
    s.defined_at_start = s.defined.size();
    s.uses_at_start = uses(cx);
    s.depth_at_start = s.depth;
}

// A line that has used a label or the location counter is walked again: what it puts out is
// not kept.
bool walked_again(Context& cx) { return uses(cx) != cx.notes->uses_at_start; }

// Apart from tap_bytes, so that a line walked again returns from the tap before the registers
// this needs are saved.
[[gnu::noinline]] void keep_bytes(NotesState& s, const uint8_t* b, size_t n) {
    if (n <= 8)
        for (size_t i = 0; i < n; i++) s.kept.push_back(b[i]);
    else
        s.kept.insert(s.kept.end(), b, b + n);
    // Bytes put out one after another are one event.
    Events& e = s.put_out;
    while (n > 0) {
        // Found again on every turn, because note may have grown the list and moved it.
        uint32_t* last = e.at - 1;
        if (e.at > s.put_out_store.data() && (*last & 0xFF) == EV_BYTES && (*last >> 8) < MAX_BYTES_EVENT) {
            uint32_t room = MAX_BYTES_EVENT - (*last >> 8);
            uint32_t now = n < room ? static_cast<uint32_t>(n) : room;
            *last += now << 8;
            n -= now;
        } else {
            // The new event starts with a count of 0, which the next turn of the loop raises.
            // Writes of 1 and then 4 bytes thus end as a single event with count 5.
            note(s, e, EV_BYTES);
        }
    }
}

void tap_bytes(Context& cx, const uint8_t* b, size_t n) {
    if (!walked_again(cx)) keep_bytes(*cx.notes, b, n);
}

// The item is kept once and its count goes into two values, low half first, as the walk reads
// them: 5000000000 copies become 705032704 and 1.
void tap_repeated(Context& cx, int64_t copies, int n, const uint8_t* b) {
    if (walked_again(cx)) return;
    NotesState& s = *cx.notes;
    s.kept.insert(s.kept.end(), b, b + n);
    note(s, s.put_out, EV_REPEAT, static_cast<uint32_t>(n));
    uint64_t c = static_cast<uint64_t>(copies);
    s.out_values.push_back(static_cast<uint32_t>(c));
    s.out_values.push_back(static_cast<uint32_t>(c >> 32));
}

// A warning's event holds its message and whether it has a text; the text goes whole to a store
// of its own, and its offset follows in the values.
static_assert(MESSAGE_COUNT <= 0x100, "a noted warning holds its message in a byte");
// Returns an offset rather than a pointer because the store may move as it grows. The terminating
// zero is copied too, so the walk can pass the text on as it stands.
uint32_t warning_text(NotesState& s, const char* text) {
    auto at = static_cast<uint32_t>(s.warning_texts.size());
    s.warning_texts.insert(s.warning_texts.end(), text, text + std::strlen(text) + 1);
    return at;
}

void tap_warning(Context& cx, MessageId id, const char* text) {
    NotesState& s = *cx.notes;
    uint32_t above = static_cast<uint32_t>(id) | (text ? 1u << 8 : 0);
    // A warning raised while reading a token belongs to both versions of the line, since a walk
    // does not run the scanner; the two share one copy of the text. Other warnings go only to the
    // output version, as walking the reductions raises them again.
    if (s.reading) {
        note(s, s.parsed, EV_READ_WARNING, above);
        note(s, s.put_out, EV_READ_WARNING, above);
        if (text) {
            uint32_t at = warning_text(s, text);
            s.parse_values.push_back(at);
            s.out_values.push_back(at);
        }
    } else if (!walked_again(cx)) {
        note(s, s.put_out, EV_WARNING, above);
        if (text) s.out_values.push_back(warning_text(s, text));
    }
}

void tap_echo(Context& cx, char c) {
    NotesState& s = *cx.notes;
    note(s, s.parsed, EV_ECHO, static_cast<uint8_t>(c));
    note(s, s.put_out, EV_ECHO, static_cast<uint8_t>(c));
}

const OutputTap tap = {tap_bytes, tap_repeated, tap_warning, tap_echo};

}  // namespace

namespace records_line {
// The op and ext bits are ORed in, so the table must be zero on entry. A token shared by several
// keywords gets a bit as soon as one of them has that field.
void learn_shift_classes(uint8_t* shift_class) {
    for (size_t i = 0; i < keyword_count; i++) {
        const Keyword& k = keyword_table[i];
        if (k.op >= 0) shift_class[k.token] |= SHIFT_OP;
        if (k.ext >= 0) shift_class[k.token] |= SHIFT_EXT;
    }
    shift_class[NUMBER] = SHIFT_NUM;
    shift_class[FLOAT] = SHIFT_REAL;
    shift_class[IDENT] = shift_class[STRING] = shift_class[EQUTEXT] = SHIFT_TEXT;
}

void grow(NotesState& s, Events& e) {
    std::vector<uint32_t>& store = store_of(s, e);
    // The position is saved as an index because resize may move the store, leaving both at and
    // limit pointing into freed memory.
    size_t used = static_cast<size_t>(e.at - store.data());
    store.resize(store.size() * 2);
    e.at = store.data() + used;
    e.limit = store.data() + store.size();
}

void shift_other(NotesState& s, int kind, const SemValue& v) {
    switch (s.shift_class[kind]) {
    case SHIFT_NUM:
        note(s, s.parsed, EV_SHIFT_NUM);
        s.parse_values.push_back(static_cast<uint32_t>(v.num));
        break;
    case SHIFT_REAL: {
        uint32_t w[2];
        // Copied bit for bit into two units, and read back the same way by the walk, so the real
        // returns exactly as it was.
        std::memcpy(w, &v.real, sizeof w);
        note(s, s.parsed, EV_SHIFT_REAL);
        s.parse_values.push_back(w[0]);
        s.parse_values.push_back(w[1]);
        break;
    }
    default: {
        note(s, s.parsed, EV_SHIFT_TEXT);
        // The offset is taken before the text is appended, so it marks where the text begins.
        s.parse_values.push_back(static_cast<uint32_t>(s.texts.size()));
        size_t n = std::strlen(v.str) + 1;
        s.texts.insert(s.texts.end(), v.str, v.str + n);
    }
    }
}

// The line is noted whole. If it used nothing that can change between passes and left the
// parser's stack as deep as it found it (so that skipping its reductions leaves the stack as the
// next line needs it), it keeps what it put out; else what it parsed.
void end_line(Context& cx) {
    // Runs at the shift of a line end, and once more from records_stop for what follows the last
    // one. The shape number goes into the values first, then the line's own values in event order,
    // which is how the walk finds them.
    NotesState& s = *cx.notes;
    bool keep_output = uses(cx) == s.uses_at_start && s.depth == s.depth_at_start;
    if (keep_output) {
        // Names and strings serve only the parsed version, so they go when the output is kept; the
        // other branch drops kept bytes and defined names likewise.
        s.texts.resize(s.texts_at_start);
        s.values.push_back(
            shape_of(s, s.put_out_store.data(), static_cast<size_t>(s.put_out.at - s.put_out_store.data())));
        s.values.insert(s.values.end(), s.out_values.begin(), s.out_values.end());
    } else {
        s.kept.resize(s.kept_at_start);
        s.defined.resize(s.defined_at_start);
        s.values.push_back(
            shape_of(s, s.parsed_store.data(), static_cast<size_t>(s.parsed.at - s.parsed_store.data())));
        s.values.insert(s.values.end(), s.parse_values.begin(), s.parse_values.end());
    }
    // Tested after the line has been added, so the limit may be passed by one line before
    // everything is freed. Callers must look at on afterwards to learn of it.
    if (size_of(s) > s.max_records) {
        give_up(cx);
        return;
    }
    begin_line(cx);
}
}  // namespace records_line

// Read only when records_start arms a pass, so a change does not stop one that is already noting.
void records_allow(Context& cx, bool a) { cx.notes->allowed = a; }
void records_set_limit(Context& cx, size_t bytes) { cx.notes->max_records = bytes; }

// Noted in the output version alone: a line kept as parsed defines its labels again through its
// reductions.
void records_note_definition(Context& cx, const char* name) {
    NotesState& s = *cx.notes;
    if (!s.on || walked_again(cx)) return;
    records_line::note(s, s.put_out, EV_DEFINE);
    s.defined.insert(s.defined.end(), name, name + std::strlen(name) + 1);
}

void records_start(Context& cx) {
    NotesState& s = *cx.notes;
    // Clears ready as well, so an earlier pass's notes can't be walked once this one has started.
    free_all(s);
    s.armed = s.allowed && !s.given_up;
}

void records_begin(Context& cx) {
    NotesState& s = *cx.notes;
    s.armed = false;
    set_noting(s, true);
    s.first_line = cx.line_number;
    // Shifts and reductions made before noting began were not counted, so the depth is set here.
    // begin_line copies it, and must therefore come later.
    s.depth = LINE_START_DEPTH;
    s.reading = false;
    s.parsed.limit = s.parsed_store.data() + s.parsed_store.size();
    s.put_out.limit = s.put_out_store.data() + s.put_out_store.size();
    begin_line(cx);
    output_set_tap(cx, &tap);
}

void records_stop(Context& cx) {
    NotesState& s = *cx.notes;
    s.armed = false;
    if (!s.on) return;
    output_set_tap(cx, nullptr);
    records_line::end_line(cx);
    // end_line may have given up and freed the notes; setting ready then would offer an empty
    // record to the next pass.
    if (!s.on) return;
    set_noting(s, false);
    s.ready = true;
}

void records_discard(Context& cx) { free_all(*cx.notes); }
bool records_ready(Context& cx) { return cx.notes->ready; }
int32_t records_first_line(Context& cx) { return cx.notes->first_line; }
void records_release(Context& cx) {
    free_all(*cx.notes);
    std::vector<SemValue>().swap(cx.notes->stack);
}

size_t records_size(Context& cx) { return size_of(*cx.notes); }

void records_walk(Context& cx, int32_t line_read) {
    NotesState& notes = *cx.notes;
    std::vector<SemValue>& stack = notes.stack;
    // As deep as the parser's stacks may grow. The parser refuses the push that would fill
    // them, so their last entry only ever holds what an empty rule copies from above the top.
    stack.resize(static_cast<size_t>(grammar_max_depth));
    SemValue* top = stack.data() + LINE_START_DEPTH;
    const SemValue* full = stack.data() + grammar_max_depth - 1;  // the entry no push may make
    // The cursors into values, kept bytes and defined names only move forward. An event that took
    // too much or too little would shift everything read after it.
    const uint32_t* v = notes.values.data();
    const uint32_t* end = v + notes.values.size();
    char* text = notes.texts.data();
    const uint8_t* out = notes.kept.data();
    const char* name = notes.defined.data();
    const char* warning_texts = notes.warning_texts.data();
    const Shape* shapes = notes.shapes.data();
    const uint32_t* shape_units = notes.shape_units.data();
    while (v < end) {
        const Shape& s = shapes[*v++];
        // A line's events take the stack no higher than they took the parser's in the parse that
        // noted them, so this only guards the walk: a line that would go past the parser's bound
        // is refused, as the parser refuses a line too deep for its stacks.
        if (s.peak >= static_cast<uint32_t>(full - top)) syntax_error(cx);
        for (const uint32_t *u = shape_units + s.begin, *last = u + s.count; u < last; u++) {
            uint32_t e = *u;
            uint32_t above = e >> 8;
            switch (static_cast<RecordEvent>(e & 0xFF)) {
            case EV_REDUCE:
                // Moves top itself, through the reference. False means that the input has ended,
                // so the remaining lines are skipped and the pass is closed at once.
                if (!grammar_reduce(cx, static_cast<int>(above), top)) goto ended;
                break;
            case EV_SHIFT:
                // No value is stored: the entry keeps whatever it held, which no action reads.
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
                // Zero marks that no line end is pending, so pass_done does not get a line that is
                // already done.
                line_read = 0;
                break;
            case EV_NEWLINE: line_read = cx.line_number++; break;
            case EV_READ_WARNING:
            case EV_WARNING:
                // A value is consumed only when the text flag is set, matching tap_warning, which
                // pushes an offset only for a warning with a text.
                warn_final_pass(cx, static_cast<MessageId>(above & 0xFF), above & 0x100 ? warning_texts + *v++ : nullptr);
                break;
            case EV_ECHO: output_echo(cx, static_cast<char>(above)); break;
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
