/*
 * Splits an input stream into message bodies and writes bodies out as frames. Reading takes header
 * lines up to the empty one, keeps the last length it met, then reads that many bytes; writing
 * holds a lock for the whole frame.
 */
#include "framing.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace {

// One header line without its CR LF (a bare LF is taken too); false at the end of the input.
bool read_header_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

FrameRead read_frame(FILE* in, std::string& body) {
    std::string line;
    // -1 stands for no length field yet, -2 for one that cannot be used; both end as BadHeader.
    long long length = -1;
    bool any = false;
    for (;;) {
        if (!read_header_line(in, line)) return FrameRead::End;
        if (line.empty()) {
            if (!any) continue;  // blank lines between messages
            break;
        }
        any = true;
        static const char field[] = "content-length:";
        if (line.size() >= sizeof field - 1 && strncasecmp(line.c_str(), field, sizeof field - 1) == 0) {
            const char* v = line.c_str() + sizeof field - 1;
            while (*v == ' ' || *v == '\t') v++;
            char* stop = nullptr;
            long long n = std::strtoll(v, &stop, 10);
            // The number must fill the rest of the line and lie within 0 to 1 GiB: `12` gives 12,
            // `12x` stops at the `x` and gives -2.
            length = stop != v && *stop == '\0' && n >= 0 && n <= (1ll << 30) ? n : -2;
        }
    }
    if (length < 0) return FrameRead::BadHeader;
    body.resize(static_cast<size_t>(length));
    size_t got = length ? std::fread(body.data(), 1, body.size(), in) : 0;
    // A short read means the input ended inside the body, so the partial text is not reported as a
    // message.
    if (got != body.size()) return FrameRead::End;
    return FrameRead::Message;
}

void FrameWriter::write(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), out_);
    // Without the flush a frame could stay in the buffer while the client waits for it.
    std::fflush(out_);
}
