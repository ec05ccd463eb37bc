#include "parse/notes.h"

#include <algorithm>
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

constexpr uint32_t MAX_BYTES_EVENT = (1u << 24) - 1;

// At a line end the parser's stack holds the lines so far and the line end: the state every
// noted line starts from.
constexpr int32_t LINE_START_DEPTH = 2;

uint32_t hash_of(const uint32_t* u, size_t n) {
    uint64_t h = n;
    for (size_t i = 0; i < n; i++) h = (h ^ u[i]) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

// A text or a name goes into its store after a slot of its own, in which the label table keeps
// the name's entry while a walk hands the name over (symbols/labels.h, names_in_notes): the slot
// starts at a multiple of its size. Returns where the text starts.
constexpr size_t SLOT = sizeof(void*);
size_t add_name(std::vector<char>& store, const char* text) {
    size_t at = (store.size() + SLOT - 1) / SLOT * SLOT + SLOT;
    store.resize(at);  // the slot's bytes zero
    store.insert(store.end(), text, text + std::strlen(text) + 1);
    return at;
}
// The slot of the next name after `name` in a store of names.
const char* next_name(const char* store, const char* name) {
    size_t end = static_cast<size_t>(name - store) + std::strlen(name) + 1;
    return store + (end + SLOT - 1) / SLOT * SLOT;
}

uint32_t peak_of(const uint32_t* u, size_t n) {
    int64_t depth = 0, peak = 0;
    for (size_t i = 0; i < n; i++) {
        switch (static_cast<RecordEvent>(u[i] & 0xFF)) {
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

// How many values a line of this shape reads after its shape number.
uint32_t values_of(const uint32_t* u, size_t n) {
    uint32_t values = 0;
    for (size_t i = 0; i < n; i++) {
        switch (static_cast<RecordEvent>(u[i] & 0xFF)) {
        case EV_SHIFT_NUM:
        case EV_SHIFT_TEXT: values++; break;
        case EV_SHIFT_REAL:
        case EV_REPEAT: values += 2; break;
        case EV_READ_WARNING: values += (u[i] >> 8) & 0x100 ? 1 : 0; break;
        case EV_WARNING: values += (u[i] >> 8) & 0x100 ? 2 : 1; break;  // and the token count
        default: break;
        }
    }
    return values;
}

}  // namespace

uint32_t Notes::uses(Context& cx) const { return label_use_count(cx) + position_use_count(cx) + macro_definitions_; }

namespace {

void grow_slots(const NotesSegment& in, std::vector<uint32_t>& slots) {
    std::vector<uint32_t> bigger(slots.empty() ? 1024 : slots.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (uint32_t id = 0; id < in.shapes.size(); id++) {
        const NoteShape& s = in.shapes[id];
        size_t i = hash_of(&in.shape_units[s.begin], s.count) & mask;
        while (bigger[i]) i = (i + 1) & mask;
        bigger[i] = id + 1;
    }
    slots.swap(bigger);
}

// The number of the shape of `count` events at `u` among the shapes of `in`, which `slots`
// index; a new shape is added.
uint32_t shape_in(NotesSegment& in, std::vector<uint32_t>& slots, const uint32_t* u, size_t count) {
    if ((in.shapes.size() + 1) * 2 > slots.size()) grow_slots(in, slots);
    size_t mask = slots.size() - 1;
    for (size_t i = hash_of(u, count) & mask;; i = (i + 1) & mask) {
        uint32_t at = slots[i];
        if (!at) {
            in.shapes.push_back(NoteShape{static_cast<uint32_t>(in.shape_units.size()), static_cast<uint32_t>(count),
                                          peak_of(u, count), values_of(u, count)});
            in.shape_units.insert(in.shape_units.end(), u, u + count);
            slots[i] = static_cast<uint32_t>(in.shapes.size());
            return static_cast<uint32_t>(in.shapes.size() - 1);
        }
        const NoteShape& s = in.shapes[at - 1];
        if (s.count == count && std::memcmp(&in.shape_units[s.begin], u, count * sizeof(uint32_t)) == 0)
            return at - 1;
    }
}

}  // namespace

uint32_t Notes::shape_of(const uint32_t* u, size_t count) { return shape_in(seg_, slots_, u, count); }

void Notes::free_segments() {
    seg_ = NotesSegment();
    std::vector<uint32_t>().swap(slots_);
    std::vector<NotesSegment>().swap(segments_);
    segments_size_ = 0;
    ready_ = false;
}

void Notes::free_all() {
    free_segments();
    shared_ = NotesSegment();
    std::vector<uint32_t>().swap(shared_slots_);
    std::vector<std::vector<uint32_t>>().swap(shared_by_reader_);
    shared_size_ = 0;
}

size_t NotesSegment::size() const {
    return (shape_units.size() + values.size()) * sizeof(uint32_t) + shapes.size() * sizeof(NoteShape) + texts.size() +
           kept.size() + defined.size() + warning_texts.size();
}

size_t Notes::size() const { return seg_.size() + slots_.size() * sizeof(uint32_t) + segments_size_ + shared_size_; }

void Notes::set_noting(bool on) {
    on_ = on;
    unnoted_ = on ? lookups().no_effect : lookups().every_rule;
}

void Notes::give_up(Context& cx) {
    set_noting(false);
    given_up_ = true;
    output_set_tap(cx, nullptr);
    free_all();
}

void Notes::begin_line(Context& cx) {
    parsed_.at = parsed_store_.data();
    put_out_.at = put_out_store_.data();
    parse_values_.clear();
    out_values_.clear();
    texts_at_start_ = seg_.texts.size();
    kept_at_start_ = seg_.kept.size();
    defined_at_start_ = seg_.defined.size();
    uses_at_start_ = uses(cx);
    depth_at_start_ = depth_;
}

// Apart from the tap's bytes, so that a line walked again returns from the tap before the
// registers this needs are saved.
[[gnu::noinline]] void Notes::keep_bytes(const uint8_t* b, size_t n) {
    if (n <= 8)
        for (size_t i = 0; i < n; i++) seg_.kept.push_back(b[i]);
    else
        seg_.kept.insert(seg_.kept.end(), b, b + n);
    // Bytes put out one after another are one event.
    Events& e = put_out_;
    while (n > 0) {
        uint32_t* last = e.at - 1;
        if (e.at > put_out_store_.data() && (*last & 0xFF) == EV_BYTES && (*last >> 8) < MAX_BYTES_EVENT) {
            uint32_t room = MAX_BYTES_EVENT - (*last >> 8);
            uint32_t now = n < room ? static_cast<uint32_t>(n) : room;
            *last += now << 8;
            n -= now;
        } else {
            note(e, EV_BYTES);
        }
    }
}

// A warning's event holds its message and whether it has a text; the text goes whole to a store
// of its own, and its offset follows in the values.
static_assert(MESSAGE_COUNT <= 0x100, "a noted warning holds its message in a byte");
uint32_t Notes::warning_text(const char* text) {
    auto at = static_cast<uint32_t>(seg_.warning_texts.size());
    seg_.warning_texts.insert(seg_.warning_texts.end(), text, text + std::strlen(text) + 1);
    return at;
}

// A line that has used a label or the location counter is walked again: what it puts out is
// not kept.
struct Notes::Tap {
    static void bytes(Context& cx, const uint8_t* b, size_t n) {
        Notes& s = *cx.notes;
        if (!s.walked_again(cx)) s.keep_bytes(b, n);
    }
    static void repeated(Context& cx, int64_t copies, int n, const uint8_t* b) {
        Notes& s = *cx.notes;
        if (s.walked_again(cx)) return;
        s.seg_.kept.insert(s.seg_.kept.end(), b, b + n);
        s.note(s.put_out_, EV_REPEAT, static_cast<uint32_t>(n));
        uint64_t c = static_cast<uint64_t>(copies);
        s.out_values_.push_back(static_cast<uint32_t>(c));
        s.out_values_.push_back(static_cast<uint32_t>(c >> 32));
    }
    static void warning(Context& cx, MessageId id, const char* text) {
        Notes& s = *cx.notes;
        uint32_t above = static_cast<uint32_t>(id) | (text ? 1u << 8 : 0);
        if (s.reading_) {
            s.note(s.parsed_, EV_READ_WARNING, above);
            s.note(s.put_out_, EV_READ_WARNING, above);
            if (text) {
                uint32_t at = s.warning_text(text);
                s.parse_values_.push_back(at);
                s.out_values_.push_back(at);
            }
        } else if (!s.walked_again(cx)) {
            s.note(s.put_out_, EV_WARNING, above);
            if (text) s.out_values_.push_back(s.warning_text(text));
            s.out_values_.push_back(static_cast<uint32_t>(cx.reader.shifted));
        }
    }
    static void echo(Context& cx, char c) {
        Notes& s = *cx.notes;
        s.note(s.parsed_, EV_ECHO, static_cast<uint8_t>(c));
        s.note(s.put_out_, EV_ECHO, static_cast<uint8_t>(c));
    }
};

const OutputTap Notes::tap_ = {Tap::bytes, Tap::repeated, Tap::warning, Tap::echo};

void Notes::learn_shift_classes(uint8_t* shift_class) {
    for (size_t i = 0; i < keyword_count; i++) {
        const Keyword& k = keyword_table[i];
        if (k.op >= 0) shift_class[k.token] |= SHIFT_OP;
        if (k.ext >= 0) shift_class[k.token] |= SHIFT_EXT;
    }
    shift_class[NUMBER] = SHIFT_NUM;
    shift_class[FLOAT] = SHIFT_REAL;
    shift_class[IDENT] = shift_class[STRING] = shift_class[EQUTEXT] = SHIFT_TEXT;
}

void Notes::grow(Events& e) {
    std::vector<uint32_t>& store = &e == &parsed_ ? parsed_store_ : put_out_store_;
    size_t used = static_cast<size_t>(e.at - store.data());
    store.resize(store.size() * 2);
    e.at = store.data() + used;
    e.limit = store.data() + store.size();
}

void Notes::shift_other(int kind, const SemValue& v) {
    switch (shift_class_[kind]) {
    case SHIFT_NUM:
        note(parsed_, EV_SHIFT_NUM);
        parse_values_.push_back(static_cast<uint32_t>(v.num));
        break;
    case SHIFT_REAL: {
        uint32_t w[2];
        std::memcpy(w, &v.real, sizeof w);
        note(parsed_, EV_SHIFT_REAL);
        parse_values_.push_back(w[0]);
        parse_values_.push_back(w[1]);
        break;
    }
    default:
        note(parsed_, EV_SHIFT_TEXT);
        parse_values_.push_back(static_cast<uint32_t>(add_name(seg_.texts, v.str)));
    }
}

// The line is noted whole. If it used nothing that can change between passes and left the
// parser's stack as deep as it found it (so that skipping its reductions leaves the stack as the
// next line needs it), it keeps what it put out; else what it parsed.
void Notes::end_line(Context& cx) {
    bool keep_output = uses(cx) == uses_at_start_ && depth_ == depth_at_start_;
    seg_.lines++;
    // The first chunk's first line end stands for no line: its event goes.
    size_t skip = skip_line_done_ ? 1 : 0;
    skip_line_done_ = false;
    if (keep_output) {
        seg_.texts.resize(texts_at_start_);
        seg_.values.push_back(
            shape_of(put_out_store_.data() + skip, static_cast<size_t>(put_out_.at - put_out_store_.data()) - skip));
        seg_.values.insert(seg_.values.end(), out_values_.begin(), out_values_.end());
    } else {
        seg_.kept.resize(kept_at_start_);
        seg_.defined.resize(defined_at_start_);
        seg_.values.push_back(
            shape_of(parsed_store_.data() + skip, static_cast<size_t>(parsed_.at - parsed_store_.data()) - skip));
        seg_.values.insert(seg_.values.end(), parse_values_.begin(), parse_values_.end());
    }
    if (size() > max_records_) {
        give_up(cx);
        return;
    }
    begin_line(cx);
}

void Notes::definition(Context& cx, const char* name) {
    if (!on_ || walked_again(cx)) return;
    note(put_out_, EV_DEFINE);
    add_name(seg_.defined, name);
}

void Notes::arm() {
    free_all();
    armed_ = allowed_ && !given_up_;
}

void Notes::begin(Context& cx) {
    armed_ = false;
    set_noting(true);
    first_line_ = cx.line_number;
    depth_ = LINE_START_DEPTH;
    reading_ = false;
    parsed_.limit = parsed_store_.data() + parsed_store_.size();
    put_out_.limit = put_out_store_.data() + put_out_store_.size();
    begin_line(cx);
    output_set_tap(cx, &tap_);
}

void Notes::end_of_pass(Context& cx) {
    armed_ = false;
    if (!on_) return;
    output_set_tap(cx, nullptr);
    end_line(cx);
    if (!on_) return;
    set_noting(false);
    segments_size_ += seg_.size();
    segments_.push_back(std::move(seg_));
    seg_ = NotesSegment();
    std::vector<uint32_t>().swap(slots_);
    ready_ = true;
}

void NotesSegment::clear() {
    shape_units.clear();
    shapes.clear();
    values.clear();
    texts.clear();
    kept.clear();
    defined.clear();
    warning_texts.clear();
    lines = 0;
    shared_shapes = false;
    first_shape = 0;
}

void Notes::arm_reading(bool first_chunk, NotesSegment&& storage) {
    ready_ = false;
    segments_.clear();
    segments_size_ = 0;
    // The shapes of the chunks this run read before stay: a chunk's notes carry the shapes it
    // added, numbered on from those.
    std::vector<NoteShape> shapes = std::move(seg_.shapes);
    std::vector<uint32_t> units = std::move(seg_.shape_units);
    seg_ = std::move(storage);
    spare_shapes_ = std::move(seg_.shapes);
    spare_units_ = std::move(seg_.shape_units);
    seg_.clear();
    seg_.shapes = std::move(shapes);
    seg_.shape_units = std::move(units);
    armed_ = true;
    reading_chunk_ = true;
    skip_line_done_ = first_chunk;
}

void Notes::end_of_reading(Context& cx, bool last_chunk) {
    armed_ = false;
    if (!on_) return;
    output_set_tap(cx, nullptr);
    if (last_chunk) end_line(cx);
    set_noting(false);
}

NotesSegment Notes::take_segment() {
    NotesSegment seg = std::move(seg_);
    seg_ = NotesSegment();
    seg_.shapes.swap(seg.shapes);
    seg_.shape_units.swap(seg.shape_units);
    // The segment's room for shapes, as its storage brought it, takes those the chunk added.
    seg.shapes = std::move(spare_shapes_);
    seg.shape_units = std::move(spare_units_);
    seg.first_shape = static_cast<uint32_t>(handed_shapes_);
    size_t units_from = handed_shapes_ < seg_.shapes.size() ? seg_.shapes[handed_shapes_].begin : seg_.shape_units.size();
    seg.shapes.assign(seg_.shapes.begin() + static_cast<long>(handed_shapes_), seg_.shapes.end());
    for (NoteShape& s : seg.shapes) s.begin -= static_cast<uint32_t>(units_from);
    seg.shape_units.assign(seg_.shape_units.begin() + static_cast<long>(units_from), seg_.shape_units.end());
    handed_shapes_ = seg_.shapes.size();
    return seg;
}

const NotesSegment* Notes::keep(NotesSegment&& seg, int32_t first_line) {
    if (given_up_ || !allowed_) return nullptr;
    if (size() + seg.size() > max_records_) {
        // The shared shapes stay: the walk of the chunks reads them still.
        given_up_ = true;
        free_segments();
        return nullptr;
    }
    if (!ready_) first_line_ = first_line;
    ready_ = true;
    segments_size_ += seg.size();
    segments_.push_back(std::move(seg));
    seg = NotesSegment();
    return &segments_.back();
}

void Notes::share_shapes(NotesSegment& seg, size_t reader) {
    if (shared_by_reader_.size() <= reader) shared_by_reader_.resize(reader + 1);
    std::vector<uint32_t>& shared = shared_by_reader_[reader];
    if (seg.first_shape == 0) shared.clear();  // the thread's run is a new one
    for (const NoteShape& own : seg.shapes) shared.push_back(shape_in(shared_, shared_slots_, seg.shape_units.data() + own.begin, own.count));
    for (size_t at = 0; at < seg.values.size();) {
        uint32_t& shape = seg.values[at];
        shape = shared[shape];
        at += 1 + shared_.shapes[shape].values;
    }
    shared_size_ = shared_.size() + shared_slots_.size() * sizeof(uint32_t);
    // Their room goes back with the segment's, for the thread's next chunk.
    seg.shapes.clear();
    seg.shape_units.clear();
    seg.shared_shapes = true;
}

void Notes::release() {
    free_all();
    std::vector<SemValue>().swap(walk_.stack);
}

void NotesWalk::start(int32_t line_pending) {
    // As deep as the parser's stacks may grow. The parser refuses the push that would fill
    // them, so their last entry only ever holds what an empty rule copies from above the top.
    stack.resize(static_cast<size_t>(grammar_max_depth));
    top = stack.data() + LINE_START_DEPTH;
    line_read = line_pending;
    next_segment();
}

void Notes::walk(Context& cx, int32_t line_pending) {
    walk_.start(line_pending);
    cx.reader.shifted = 0;
    for (const NotesSegment& seg : segments_) {
        if (!walk_lines(cx, walk_, seg, shapes_of(seg), seg.lines + 1)) break;
        walk_.next_segment();
    }
    pass_done(cx, walk_.line_read);
}

bool Notes::walk_lines(Context& cx, NotesWalk& w, const NotesSegment& seg, NoteShapes shapes, size_t lines) {
    SemValue* top = w.top;
    int32_t line_read = w.line_read;
    const SemValue* full = w.stack.data() + grammar_max_depth - 1;  // the entry no push may make
    const uint32_t* v = seg.values.data() + w.value;
    const uint32_t* end = seg.values.data() + seg.values.size();
    const char* text = seg.texts.data();
    const uint8_t* out = seg.kept.data() + w.kept;
    const char* names = seg.defined.data();
    const char* name = names + w.defined;  // the slot of the next name defined
    const char* warning_texts = seg.warning_texts.data();
    const uint32_t* shape_units = shapes.units;
    bool more = true;
    cx.labels->names_in_notes = true;  // every name the walk hands over has its slot
    cx.reader.line_read = line_read;
    for (; v < end && lines > 0; lines--, w.lines++) {
        const NoteShape& s = shapes.shapes[*v++];
        // A line's events take the stack no higher than they took the parser's in the parse that
        // noted them, so this only guards the walk: a line that would go past the parser's bound
        // is refused, as the parser refuses a line too deep for its stacks.
        if (s.peak >= static_cast<uint32_t>(full - top)) syntax_error(cx);
        for (const uint32_t *u = shape_units + s.begin, *last = u + s.count; u < last; u++) {
            uint32_t e = *u;
            uint32_t above = e >> 8;
            switch (static_cast<RecordEvent>(e & 0xFF)) {
            case EV_REDUCE:
                if (!grammar_reduce(cx, static_cast<int>(above), top)) {
                    more = false;
                    goto ended;
                }
                break;
            case EV_SHIFT:
                ++top;
                cx.reader.shifted++;
                break;
            case EV_SHIFT_WORD:
                ++top;
                top->op = static_cast<uint8_t>(above);
                top->ext = static_cast<uint8_t>(above >> 8);
                cx.reader.shifted++;
                break;
            case EV_SHIFT_NUM:
                (++top)->num = static_cast<int32_t>(*v++);
                cx.reader.shifted++;
                break;
            case EV_SHIFT_REAL:
                std::memcpy(&(++top)->real, v, sizeof(double));
                v += 2;
                cx.reader.shifted++;
                break;
            case EV_SHIFT_TEXT:
                (++top)->str = const_cast<char*>(text) + *v++;
                cx.reader.shifted++;
                break;
            // The walk keeps the parser's line and token count where the diagnostics read them.
            case EV_LINE_DONE:
                line_done(cx, line_read);
                line_read = 0;
                cx.reader.line_read = 0;
                cx.reader.shifted = 0;
                cx.statement_echoes = cx.echoed_line_ends;
                break;
            case EV_NEWLINE:
                line_read = cx.line_number++;
                cx.reader.line_read = line_read;
                break;
            case EV_READ_WARNING:
                warn_final_pass(cx, static_cast<MessageId>(above & 0xFF), above & 0x100 ? warning_texts + *v++ : nullptr);
                break;
            case EV_WARNING: {
                // The action's warning, as it was put out: with the count of tokens it came at.
                const char* warned = above & 0x100 ? warning_texts + *v++ : nullptr;
                int32_t shifted = cx.reader.shifted;
                cx.reader.shifted = static_cast<int32_t>(*v++);
                warn_final_pass(cx, static_cast<MessageId>(above & 0xFF), warned);
                cx.reader.shifted = shifted;
                break;
            }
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
                define_label(cx, name + SLOT);
                name = next_name(names, name + SLOT);
                break;
            case RECORD_EVENTS:
                break;
            }
        }
    }
ended:
    cx.labels->names_in_notes = false;
    w.top = top;
    w.line_read = line_read;
    w.value = static_cast<size_t>(v - seg.values.data());
    w.kept = static_cast<size_t>(out - seg.kept.data());
    w.defined = static_cast<size_t>(name - seg.defined.data());
    return more;
}
