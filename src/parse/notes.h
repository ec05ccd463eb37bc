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
//
// The steps, in the order a run takes them: arm (the pass about to parse may note), token_read
// (the parser's token reader, around each read of the scanner), shift and reduce (the parser's
// hooks, put into Bison's parser by cmake/grammar_walk.cmake), end_of_pass, and walk (a later
// pass runs from the notes). The hooks that run for every token and rule are inline.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/semvalue.h"
#include "parse/statements.h"
#include "scan/scanner.h"
#include "symbols/labels.h"

struct OutputTap;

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
    EV_WARNING,  // as EV_READ_WARNING, then the count of tokens shifted (Context::Reader) follows
    EV_BYTES,    // that many of the kept bytes above
    EV_REPEAT,   // an item of the kept bytes, its size above, repeated: two values, the count
    EV_DEFINE,   // a label defined here, its name the next of the defined names
    RECORD_EVENTS
};

// How many events of a shape there are, where they start, how far above where the line starts
// they take the parser's stack, and how many values a line of the shape has.
struct NoteShape {
    uint32_t begin;
    uint32_t count;
    uint32_t peak;
    uint32_t values;
};

// The shapes a walk reads a segment's lines by.
struct NoteShapes {
    const NoteShape* shapes;
    const uint32_t* units;
};

// The notes of a stretch of lines: what one parse of them noted, walked as a whole. A pass that
// parses notes one; a parallel first reading notes one per chunk of the text.
struct NotesSegment {
    std::vector<uint32_t> shape_units;  // every shape's events, one after another
    std::vector<NoteShape> shapes;
    std::vector<uint32_t> values;  // per line: its shape, then its values
    std::vector<char> texts;
    std::vector<uint8_t> kept;  // the bytes and repeated items of the lines whose output is kept
    std::vector<char> defined;  // the names those lines define, one after another
    // The texts of the warnings noted, whole: neither choice of a line's notes drops them.
    std::vector<char> warning_texts;
    size_t lines = 0;  // line records
    // A chunk's notes have the shapes its reading added to those of the chunks the same run read
    // before, numbered on from first_shape; once shared, the lines are of the shapes of the
    // notes that walk them (Notes::share_shapes), not of their own.
    uint32_t first_shape = 0;
    bool shared_shapes = false;

    NoteShapes own_shapes() const { return {shapes.data(), shape_units.data()}; }

    size_t size() const;
    // Empty, keeping the room of every store.
    void clear();
};

// Where a walk stands: its value stack, the line whose end it read last, and its place in the
// segment it walks.
struct NotesWalk {
    std::vector<SemValue> stack;  // as deep as the parser's may grow
    SemValue* top = nullptr;
    int32_t line_read = 0;
    size_t value = 0, kept = 0, defined = 0, lines = 0;  // in the segment
    void start(int32_t line_pending);
    void next_segment() { value = kept = defined = lines = 0; }
};

// One run's notes of a pass.
class Notes {
public:
    // Per token kind, what its shift notes: SHIFT_PLAIN, or the op (1) and ext (2) bytes of a
    // keyword, or one of the literal classes.
    enum ShiftClass : uint8_t { SHIFT_PLAIN = 0, SHIFT_OP = 1, SHIFT_EXT = 2, SHIFT_NUM = 4, SHIFT_REAL, SHIFT_TEXT };
    // What the hooks look up per token kind and per rule. They follow from the grammar and the
    // keywords alone: they are built once, as the first run starts, and never change after, so
    // every run reads the same ones.
    struct Lookups {
        const uint8_t* shift_class;  // per token kind, its ShiftClass
        // Per rule: reducing it changes nothing the walk could see (one symbol, no action: the
        // value stays where it is), so it is not noted.
        const bool* no_effect;
        const bool* every_rule;  // true for each rule
    };
    // In grammar.y, since the tables are as large as the parser's counts make them.
    static const Lookups& lookups();
    // Sets the class of every keyword's and literal's token kind in a table of all token kinds.
    static void learn_shift_classes(uint8_t* shift_class);

    Notes() = default;
    Notes(const Notes&) = delete;
    Notes& operator=(const Notes&) = delete;

    // Off, every pass of the run parses (the reference build of the differential check).
    void allow(bool allowed) { allowed_ = allowed; }
    bool allowed() const { return allowed_ && !given_up_; }
    // The bytes that notes and kept output may take before later passes read the text again.
    void set_limit(size_t bytes) { max_records_ = bytes; }

    // Arm: the pass about to parse notes what it does from the first line end at which its
    // labels are no longer stable (unless notes are off or once grew too large): a pass that
    // stays stable is the last to read, so noting it would be for nothing, and the lines before
    // that point cost the later passes a parse of a few lines at most in most programs.
    void arm();
    // The parser's token reader: the scanner's next token, and what reading it did; line_read is
    // the line whose end the parser read last (0: none), done once the token after it is asked for.
    int token_read(Context& cx, int32_t line_read) {
        before_read(cx, line_read != 0, !cx.labels->labels_stable);
        if (line_read) line_done(cx, line_read);
        int kind = next_token(cx);
        after_read(kind);
        return kind;
    }
    void shift(Context& cx, int kind, const SemValue& value);
    void reduce(int rule, int length) {
        if (unnoted_[rule]) return;
        note(parsed_, EV_REDUCE, static_cast<uint32_t>(rule));
        depth_ -= length - 1;
    }
    // A label is defined at the location counter: where a line's output is kept, so is this.
    void definition(Context& cx, const char* name);
    // An EQU defined a macro. The run that walks a chunk's notes must define it too, so in a
    // chunk's reading the line keeps what it parsed.
    void macro_definition() {
        if (reading_chunk_) macro_definitions_++;
    }
    // The parsing pass is over: its notes are there, unless they grew too large.
    void end_of_pass(Context& cx);
    // The notes no longer describe what the text reads as (an EQU made a name a macro after the
    // first pass read it): the next pass parses, and notes again.
    void discard() { free_all(); }
    // The notes of a pass are there, from first_line() on: the next pass parses the lines before
    // it (parse_prefix) and walks the rest.
    bool ready() const { return ready_; }
    int32_t first_line() const { return first_line_; }
    // Runs the rest of a pass from the notes, as parse_source runs it from the text; line_pending
    // is the line whose end the parser read last (0: none).
    void walk(Context& cx, int32_t line_pending);
    // Walks up to `lines` more line records of `seg`; false when an action ended the input (.END).
    static bool walk_lines(Context& cx, NotesWalk& w, const NotesSegment& seg, NoteShapes shapes, size_t lines);
    // The shapes of a segment these notes keep (valid until the next is kept).
    NoteShapes shapes_of(const NotesSegment& seg) const { return seg.shared_shapes ? shared_.own_shapes() : seg.own_shapes(); }
    void release();

    // ---- A reading of a chunk of the text on a thread of its own (driver/parallel_reading.h) ----
    // The chunk's text starts with a line end that stands for the end of the line before it: the
    // notes begin after it, and each line keeps what it put out or what it parsed, as a pass
    // that parses notes them. The first chunk leaves out the event of that line's end, which
    // stands for no line.
    // `storage`: a segment taken before, whose room the chunk's notes take over (a thread that
    // reads chunk after chunk allocates once).
    void arm_reading(bool first_chunk, NotesSegment&& storage);
    // The chunk is read: a chunk but the last drops what the parser did after its last line end
    // (the end of an input that the next chunk's text continues).
    void end_of_reading(Context& cx, bool last_chunk);
    bool gave_up() const { return given_up_; }
    NotesSegment take_segment();
    // The chunk's lines take the numbers of the shapes these notes share among the chunks of all
    // threads (from those `reader` read before), in place: the walk reads them by shapes_of.
    void share_shapes(NotesSegment& seg, size_t reader);
    // The notes of a chunk, shared, kept for the later passes (unless they grow too large: then
    // null, and `seg` is as it was); first_line is the chunk's first line.
    const NotesSegment* keep(NotesSegment&& seg, int32_t first_line);
    // Bytes the notes hold (shapes, values, names and strings).
    size_t size() const;

private:
    // A line is noted twice: what it parsed, and what it put out; what reading it did goes in
    // both. Its end decides which of the two it keeps.
    struct Events {
        uint32_t* at;  // the next free unit
        uint32_t* limit;
    };
    struct Tap;  // what the pass puts out, handed to the notes (output/pass_output.h)
    static const OutputTap tap_;

    void note(Events& e, RecordEvent kind, uint32_t above = 0) {
        if (e.at == e.limit) grow(e);
        *e.at++ = static_cast<uint32_t>(kind) | above << 8;
    }
    void note_read(RecordEvent kind) {
        note(parsed_, kind);
        note(put_out_, kind);
    }
    void before_read(Context& cx, bool line_pending, bool labels_moved) {
        if (!on_) {
            if (armed_ && line_pending && (labels_moved || reading_chunk_)) begin(cx);
            if (!on_) return;
        }
        if (line_pending) note_read(EV_LINE_DONE);
        reading_ = true;
    }
    void after_read(int kind) {
        if (!on_) return;
        reading_ = false;
        if (kind == '\n') note_read(EV_NEWLINE);
    }
    void begin(Context& cx);
    void begin_line(Context& cx);
    void end_line(Context& cx);
    void grow(Events& e);
    void shift_other(int kind, const SemValue& value);
    void set_noting(bool on);
    void give_up(Context& cx);
    void free_all();
    void free_segments();
    uint32_t shape_of(const uint32_t* u, size_t count);
    void grow_slots();
    uint32_t uses(Context& cx) const;
    bool walked_again(Context& cx) const { return uses(cx) != uses_at_start_; }
    void keep_bytes(const uint8_t* b, size_t n);
    uint32_t warning_text(const char* text);

    // Off, every pass parses. Past max_records_ (notes and kept bytes together), later passes
    // read the text again: memory stays bounded whatever the source.
    bool allowed_ = true;
    size_t max_records_ = size_t{256} << 20;
    // What the hooks read for every token and rule.
    bool on_ = false;       // the pass notes; set together with unnoted_
    bool armed_ = false;    // noting begins at the next line end after the labels move
    bool reading_ = false;  // the scanner is reading a token
    int32_t depth_ = 0;     // of the parser's stack
    Events parsed_ = {nullptr, nullptr}, put_out_ = {nullptr, nullptr};
    const uint8_t* shift_class_ = lookups().shift_class;
    // The rules whose reductions are not noted: no_effect while the pass notes, every_rule while
    // it does not, so that the hook of every reduction tests one byte rather than `on_` as well.
    const bool* unnoted_ = lookups().every_rule;

    bool reading_chunk_ = false;      // a chunk's reading: noting from its first line end
    uint32_t macro_definitions_ = 0;  // in a chunk's reading, uses as uses() counts them
    bool skip_line_done_ = false;  // the first chunk's first event stands for no line

    bool given_up_ = false;
    bool ready_ = false;
    int32_t first_line_ = 0;  // the line the notes begin with

    NotesSegment seg_;  // what the pass notes
    // A parallel reading's: the shapes every chunk's lines are of once shared, their index, and
    // per reading thread the shared number of each shape it numbered.
    NotesSegment shared_;
    std::vector<uint32_t> shared_slots_;
    std::vector<std::vector<uint32_t>> shared_by_reader_;
    size_t shared_size_ = 0;  // their bytes
    // A chunk's reading: the shapes handed out with the chunks so far, and the room for those of
    // the next (taken from the storage it was armed with).
    size_t handed_shapes_ = 0;
    std::vector<NoteShape> spare_shapes_;
    std::vector<uint32_t> spare_units_;
    std::vector<uint32_t> slots_;   // open-addressed index of its shapes by their events: shape + 1, 0 free
    std::vector<NotesSegment> segments_;  // the notes walked, in order
    size_t segments_size_ = 0;             // their bytes

    // The line being noted: its two event lists, the values of each, and what it started from.
    std::vector<uint32_t> parsed_store_ = std::vector<uint32_t>(256), put_out_store_ = std::vector<uint32_t>(256);
    std::vector<uint32_t> parse_values_;
    std::vector<uint32_t> out_values_;
    size_t texts_at_start_ = 0;
    size_t kept_at_start_ = 0;
    size_t defined_at_start_ = 0;
    uint32_t uses_at_start_ = 0;
    int32_t depth_at_start_ = 0;

    NotesWalk walk_;
};

inline void Notes::shift(Context& cx, int kind, const SemValue& value) {
    cx.reader.shifted++;
    if (!on_) return;
    depth_++;
    uint8_t c = shift_class_[kind];
    if (c == SHIFT_PLAIN) {
        note(parsed_, EV_SHIFT);
        // A line's notes end with the shift of its line end: by then the parser has reduced
        // what the line held, so lines written alike share a shape.
        if (kind == '\n') end_line(cx);
    } else if (c <= (SHIFT_OP | SHIFT_EXT)) {
        note(parsed_, EV_SHIFT_WORD, (c & SHIFT_OP ? value.op : 0) | (c & SHIFT_EXT ? value.ext : 0) << 8);
    } else {
        shift_other(kind, value);
    }
}

// In grammar.y: runs the action of `rule` on the value stack whose top is `top`, pops the rule's
// symbols and pushes its value, as the parser does; false when the action ends the input (.END).
bool grammar_reduce(Context& cx, int rule, SemValue*& top);
// In grammar.y: how deep the parser's stacks may grow; the walk's grows no deeper.
extern const int32_t grammar_max_depth;
// In grammar.y: how many symbols a reduction of `rule` pops.
int grammar_rule_length(int rule);
