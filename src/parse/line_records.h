// Parse once. The pass that parses notes, line by line, what the parser did: every token it
// shifted with the value an action can read, every rule it reduced, and what reading a token did
// besides (a line end, a warning of the scanner, a character echoed). Later passes walk the
// notes instead of reading the text: the grammar's own actions run in the same order on the same
// values, so labels, bytes, warnings and their line numbers come out as a parsed pass gives them.
//
// A line's notes are a shape (the sequence of events, shared by every line written alike) and
// the values that differ (numbers, names, strings), so a record costs a few bytes per line. A
// line that read no label's value and neither read nor set the location counter or the default
// sizes puts out the same in every pass (the labels it defines aside, which land wherever the
// line starts): its notes keep what it put out and defined instead of what it parsed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/semvalue.h"

// Off, every pass of the run parses (the reference build of the differential check).
void records_allow(Context& cx, bool allowed);
// The bytes that notes and kept output may take before later passes read the text again.
void records_set_limit(Context& cx, size_t bytes);

// The pass about to parse notes what it does from the first line end at which its labels are
// no longer stable (unless notes are off or once grew too large): a pass that stays stable is
// the last to read, so noting it would be for nothing, and the lines before that point cost
// the later passes a parse of a few lines at most in most programs.
void records_start(Context& cx);
void records_stop(Context& cx);
// The notes no longer describe what the text reads as (an EQU made a name a macro after the
// first pass read it): the next pass parses, and notes again.
void records_discard(Context& cx);
// The notes of a pass are there, from that line on: the next pass parses the lines before it
// (parse_prefix) and walks the rest.
bool records_ready(Context& cx);
int32_t records_first_line(Context& cx);
// Runs the rest of a pass from the notes, as parse_source runs it from the text; line_pending is
// the line whose end the parser read last (0: none).
void records_walk(Context& cx, int32_t line_pending);
void records_release(Context& cx);
// Bytes the notes hold (shapes, values, names and strings).
size_t records_size(Context& cx);

// An event is one 32-bit unit of a line's shape: its kind in the low byte, what the kind needs
// above. What differs between lines written alike (a number, a name, a count) follows the line's
// shape number in the value stream instead.
enum RecordEvent : uint8_t {
    // What the parser did: a line that is walked again runs these.
    EV_REDUCE,      // rule number above
    EV_SHIFT,       // a token whose value no action reads (a comma, a register)
    EV_SHIFT_WORD,  // a keyword: the op and ext bytes of its value above
    EV_SHIFT_NUM,   // an integer: one value
    EV_SHIFT_REAL,  // a real: two values
    EV_SHIFT_TEXT,  // a name, string or EQU text: its offset in the text store
    // What reading the text did: every line keeps these.
    EV_LINE_DONE,     // the token after a line end was read: the line is done
    EV_NEWLINE,       // a line end was read: the line count rises
    EV_READ_WARNING,  // the scanner warned: message and whether a text above; the text's offset follows
    EV_ECHO,          // the scanner echoed a character of an EQU text above
    // What the actions put out: a line whose output cannot change keeps these instead.
    EV_WARNING,  // as EV_READ_WARNING
    EV_BYTES,    // that many of the kept bytes above
    EV_REPEAT,   // an item of the kept bytes, its size above, repeated: two values, the count
    EV_DEFINE,   // a label defined here, its name the next of the defined names
    RECORD_EVENTS
};

namespace records_line {
// A line is noted twice: what it parsed, and what it put out; what reading it did goes in both.
// Its end decides which of the two it keeps.
struct Events {
    uint32_t* at;  // the next free unit
    uint32_t* limit;
};
struct Shape {
    uint32_t begin;
    uint32_t count;
    uint32_t peak;  // how far above where the line starts its events take the parser's stack
};
// Per token kind, what its shift notes: SHIFT_PLAIN, or the op (1) and ext (2) bytes of a
// keyword, or one of the literal classes.
enum ShiftClass : uint8_t { SHIFT_PLAIN = 0, SHIFT_OP = 1, SHIFT_EXT = 2, SHIFT_NUM = 4, SHIFT_REAL, SHIFT_TEXT };
// What the hooks look up per token kind and per rule. They follow from the grammar and the
// keywords alone: they are built once, as the first run starts, and never change after, so
// every run reads the same ones.
struct Lookups {
    const uint8_t* shift_class;  // per token kind, its ShiftClass
    // Per rule: reducing it changes nothing the walk could see (one symbol, no action: the value
    // stays where it is), so it is not noted.
    const bool* no_effect;
    const bool* every_rule;  // true for each rule
};
// In grammar.y, since the tables are as large as the parser's counts make them.
const Lookups& lookups();
// Sets the class of every keyword's and literal's token kind in a table of all token kinds.
void learn_shift_classes(uint8_t* shift_class);
}  // namespace records_line

// One run's notes of a pass.
struct NotesState {
    // Off, every pass parses. Past max_records (notes and kept bytes together), later passes read
    // the text again: memory stays bounded whatever the source.
    bool allowed = true;
    size_t max_records = size_t{256} << 20;
    // What the hooks read for every token and rule.
    bool on = false;       // the pass notes; set together with unnoted
    bool armed = false;    // noting begins at the next line end after the labels move
    bool reading = false;  // the scanner is reading a token
    int32_t depth = 0;     // of the parser's stack
    records_line::Events parsed = {nullptr, nullptr}, put_out = {nullptr, nullptr};
    const uint8_t* shift_class = records_line::lookups().shift_class;
    // The rules whose reductions are not noted: no_effect while the pass notes, every_rule while
    // it does not, so that the hook of every reduction tests one byte rather than `on` as well.
    const bool* unnoted = records_line::lookups().every_rule;

    bool given_up = false;
    bool ready = false;
    int32_t first_line = 0;  // the line the notes begin with

    std::vector<uint32_t> shape_units;  // every shape's events, one after another
    std::vector<records_line::Shape> shapes;
    std::vector<uint32_t> slots;   // open-addressed index of shapes by their events: shape + 1, 0 free
    std::vector<uint32_t> values;  // per line: its shape, then its values
    std::vector<char> texts;
    std::vector<uint8_t> kept;  // the bytes and repeated items of the lines whose output is kept
    std::vector<char> defined;  // the names those lines define, one after another
    // The texts of the warnings noted, whole: neither choice of a line's notes drops them.
    std::vector<char> warning_texts;

    // The line being noted: its two event lists, the values of each, and what it started from.
    std::vector<uint32_t> parsed_store = std::vector<uint32_t>(256), put_out_store = std::vector<uint32_t>(256);
    std::vector<uint32_t> parse_values;
    std::vector<uint32_t> out_values;
    size_t texts_at_start = 0;
    size_t kept_at_start = 0;
    size_t defined_at_start = 0;
    uint32_t uses_at_start = 0;
    int32_t depth_at_start = 0;

    std::vector<SemValue> stack;  // the walk's, as deep as the parser's may grow
};

// Called by the parser (the hooks are put into Bison's parser by cmake/grammar_walk.cmake) and by
// its token reader; inline, since the parsing pass calls them for every token and rule.
void records_begin(Context& cx);
namespace records_line {
void grow(NotesState& s, Events& e);
inline void note(NotesState& s, Events& e, RecordEvent kind, uint32_t above = 0) {
    if (e.at == e.limit) grow(s, e);
    *e.at++ = static_cast<uint32_t>(kind) | above << 8;
}
inline void note_read(NotesState& s, RecordEvent kind) {
    note(s, s.parsed, kind);
    note(s, s.put_out, kind);
}
void shift_other(NotesState& s, int kind, const SemValue& value);
void end_line(Context& cx);
}  // namespace records_line

inline void records_note_shift(Context& cx, int kind, const SemValue& value) {
    using namespace records_line;
    NotesState& s = *cx.notes;
    if (!s.on) return;
    s.depth++;
    uint8_t c = s.shift_class[kind];
    if (c == SHIFT_PLAIN) {
        note(s, s.parsed, EV_SHIFT);
        // A line's notes end with the shift of its line end: by then the parser has reduced
        // what the line held, so lines written alike share a shape.
        if (kind == '\n') end_line(cx);
    } else if (c <= (SHIFT_OP | SHIFT_EXT)) {
        note(s, s.parsed, EV_SHIFT_WORD, (c & SHIFT_OP ? value.op : 0) | (c & SHIFT_EXT ? value.ext : 0) << 8);
    } else {
        shift_other(s, kind, value);
    }
}
inline void records_note_reduce(Context& cx, int rule, int length) {
    NotesState& s = *cx.notes;
    if (s.unnoted[rule]) return;
    records_line::note(s, s.parsed, EV_REDUCE, static_cast<uint32_t>(rule));
    s.depth -= length - 1;
}
inline void records_before_read(Context& cx, bool line_pending, bool labels_moved) {
    NotesState& s = *cx.notes;
    if (!s.on) {
        if (s.armed && line_pending && labels_moved) records_begin(cx);
        if (!s.on) return;
    }
    if (line_pending) records_line::note_read(s, EV_LINE_DONE);
    s.reading = true;
}
inline void records_after_read(Context& cx, int kind) {
    NotesState& s = *cx.notes;
    if (!s.on) return;
    s.reading = false;
    if (kind == '\n') records_line::note_read(s, EV_NEWLINE);
}

// A label is defined at the location counter: where a line's output is kept, so is this.
void records_note_definition(Context& cx, const char* name);

// In grammar.y: runs the action of `rule` on the value stack whose top is `top`, pops the rule's
// symbols and pushes its value, as the parser does; false when the action ends the input (.END).
bool grammar_reduce(Context& cx, int rule, SemValue*& top);
// In grammar.y: how deep the parser's stacks may grow; the walk's grows no deeper.
extern const int32_t grammar_max_depth;
// In grammar.y: how many symbols a reduction of `rule` pops.
int grammar_rule_length(int rule);
