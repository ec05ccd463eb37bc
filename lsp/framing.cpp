#include "framing.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char FIELD[] = "content-length:";
constexpr size_t FIELD_SIZE = sizeof FIELD - 1;

// One header line without its CR LF (a bare LF is taken too); false at the end of the input.
// Of a line longer than MAX_HEADER_LINE the rest is read and dropped, and `too_long` set.
bool read_header_line(FILE* in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        any = true;
        if (line.size() < MAX_HEADER_LINE)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    if (c == EOF && !any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The value of a Content-Length field (what follows its colon): a count of bytes, -1 when it is
// none.
long long length_of(const char* v) {
    while (*v == ' ' || *v == '\t') v++;
    if (*v < '0' || *v > '9') return -1;
    long long n = 0;
    for (; *v >= '0' && *v <= '9'; v++) {
        n = n * 10 + (*v - '0');
        if (n > (1ll << 40)) n = 1ll << 40;  // anything that large is refused alike
    }
    while (*v == ' ' || *v == '\t') v++;
    return *v ? -1 : n;
}

}  // namespace

// A body never holds a raw line end inside a string, and nothing but a header holds
// `Content-Length:` outside one, so the field followed by a number and a line end is the next
// header wherever it stands (after a body whose header was refused, or glued to its end).
bool FrameReader::resynchronise() {
    size_t matched = 0;
    for (int c; (c = std::fgetc(in_)) != EOF;) {
        char lower = static_cast<char>(std::tolower(c));
        matched = lower == FIELD[matched] ? matched + 1 : lower == FIELD[0] ? 1 : 0;
        if (matched < FIELD_SIZE) continue;
        matched = 0;
        std::string value;
        bool too_long;
        if (!read_header_line(in_, value, too_long)) return false;
        long long n = too_long ? -1 : length_of(value.c_str());
        if (n >= 0) {
            found_length_ = n;
            return true;
        }
    }
    return false;
}

FrameRead FrameReader::read(std::string& body) {
    body.clear();
    long long length = -1;
    bool any = false, bad = false;
    if (lost_) {
        lost_ = false;
        if (!resynchronise()) return FrameRead::End;
        length = found_length_;
        any = true;
    }
    std::string line;
    for (;;) {
        bool too_long;
        if (!read_header_line(in_, line, too_long)) return FrameRead::End;
        if (line.empty()) {
            if (!any) continue;  // blank lines between messages
            break;
        }
        any = true;
        if (too_long) {
            bad = true;
        } else if (const char* field = strcasestr(line.c_str(), FIELD)) {
            // The field ends the line it stands in: what stands before it is the end of a body
            // that was shorter than its header said, or bytes sent without a frame.
            length = length_of(field + FIELD_SIZE);
            if (length < 0) bad = true;
        }
    }
    if (bad || length < 0) {
        lost_ = true;
        return FrameRead::BadHeader;
    }
    if (static_cast<unsigned long long>(length) > MAX_BODY_BYTES) {
        lost_ = true;
        return FrameRead::TooLarge;
    }
    // The body grows by what has arrived, a block at a time.
    char block[16384];
    for (size_t left = static_cast<size_t>(length); left > 0;) {
        size_t got = std::fread(block, 1, left < sizeof block ? left : sizeof block, in_);
        if (got == 0) return FrameRead::End;
        body.append(block, got);
        left -= got;
    }
    return FrameRead::Message;
}

void FrameWriter::write(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), out_);
    // Without the flush a frame could stay in the buffer while the client waits for it.
    std::fflush(out_);
}
