#include "analysis.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "quarl.h"
#include "text.h"

namespace {

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

Severity severity_of(const std::string& kind) {
    if (kind == "warning") return SEVERITY_WARNING;
    if (kind == "note") return SEVERITY_INFORMATION;
    return SEVERITY_ERROR;  // error, fatal error
}

}  // namespace

namespace {

// The kinds of message of `-X gnu`, each as it stands between the file (and line) and the text.
constexpr std::string_view KINDS[] = {": warning: ", ": error: ", ": fatal error: ", ": note: "};

// The line number that ends `l` before `end` (`...:12`), or 0 when none does; `start` receives
// where its colon is. A number too long to be a line is none.
int line_before(std::string_view l, size_t end, size_t& start) {
    size_t i = end;
    while (i > 0 && l[i - 1] >= '0' && l[i - 1] <= '9') i--;
    if (i == end || end - i > 9 || i == 0 || l[i - 1] != ':') return 0;
    start = i - 1;
    return std::atoi(std::string(l.substr(i, end - i)).c_str());
}

}  // namespace

std::vector<Diagnostic> parse_diagnostics(const std::string& err) {
    // FILE:LINE: KIND: TEXT, or FILE: KIND: TEXT for a message about no line. The file name may
    // hold colons, so the kind is found from the right: the last place a kind stands with a line
    // before it, else the last place a kind stands. Read in one walk from the right, since a line
    // may be as long as a file name (a regular expression would backtrack there).
    std::vector<Diagnostic> out;
    std::string_view all(err);
    for (size_t at = 0; at < all.size();) {
        size_t nl = all.find('\n', at);
        std::string_view l = all.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? all.size() : nl + 1;
        bool found = false, with_line = false;
        size_t kind_at = 0, kind = 0;
        int line = 0;
        for (size_t i = l.size(); i-- > 0 && !with_line;) {
            if (l[i] != ':') continue;
            for (size_t k = 0; k < std::size(KINDS); k++) {
                if (l.compare(i, KINDS[k].size(), KINDS[k]) != 0) continue;
                size_t colon;
                int n = line_before(l, i, colon);
                if (!found || n > 0) kind_at = i, kind = k;
                found = true;
                if (n > 0) with_line = true, line = n;
                break;
            }
        }
        if (!found) continue;
        std::string_view text = l.substr(kind_at + KINDS[kind].size());
        std::string_view name = KINDS[kind].substr(2, KINDS[kind].size() - 4);
        out.push_back({std::max(0, line - 1), severity_of(std::string(name)), valid_utf8(text)});
    }
    return out;
}

namespace {

// `%6d  %08X  %08X  ` at the start of a row: the line (1-based), the address and the position,
// and where the rest starts. Read by hand: a listing has a row per line, and a regular
// expression per row would cost as much as the assembly.
bool row_head(std::string_view l, int& line, uint32_t& address, uint32_t& position, size_t& rest) {
    size_t i = 0;
    while (i < l.size() && l[i] == ' ') i++;
    size_t digits = i;
    line = 0;
    for (; i < l.size() && l[i] >= '0' && l[i] <= '9'; i++) line = line * 10 + (l[i] - '0');
    if (i == digits) return false;
    auto hex = [&](uint32_t& v) {
        if (l.compare(i, 2, "  ") != 0) return false;
        i += 2;
        size_t from = i;
        v = 0;
        for (; i < l.size() && std::isxdigit(static_cast<unsigned char>(l[i])); i++)
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(l[i])) ? l[i] - '0' : (l[i] | 0x20) - 'a' + 10);
        return i - from >= 8;
    };
    if (!hex(address) || !hex(position)) return false;
    if (i == l.size()) {
        rest = i;
        return true;
    }
    if (l.compare(i, 2, "  ") != 0) return false;
    rest = i + 2;
    return true;
}

}  // namespace

std::map<int, ListingRow> parse_listing(const std::string& listing, const std::string& text) {
    // The bytes are padded to 24 columns when the source text follows after two blanks; rows
    // drop trailing blanks. The text is known, so what stands before it is the bytes.
    Lines source(text);
    std::map<int, ListingRow> out;
    std::string_view all(listing);
    for (size_t at = 0; at < all.size();) {
        size_t nl = all.find('\n', at);
        std::string_view l = all.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? all.size() : nl + 1;
        int number;
        uint32_t address, position;
        size_t from;
        if (!row_head(l, number, address, position, from)) continue;  // a warning under its row
        int line = number - 1;
        std::string_view rest = l.substr(from);
        std::string_view raw = source.line(static_cast<size_t>(line));
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
        std::string_view bytes = rest;
        if (!raw.empty() && rest.size() >= raw.size() && rest.substr(rest.size() - raw.size()) == raw)
            bytes = rest.substr(0, rest.size() - raw.size());
        else if (!raw.empty())
            bytes = rest.substr(0, std::min<size_t>(rest.size(), 24));
        ListingRow& r = out[line];
        if (r.bytes.empty()) {
            r.address = address;
            r.position = position;
        }
        std::string b = trim(std::string(bytes));
        if (!b.empty()) r.bytes += (r.bytes.empty() ? "" : " ") + b;
    }
    return out;
}

void parse_map(const std::string& map, Analysis& into) {
    // `ADDRESS NAME  ; POSITION` or `ADDRESS NAME  ; unresolved, first used on line N` per label,
    // then `; NAME EQU text` per macro after `; text macros`.
    static const std::string unresolved = "unresolved, first used on line ";
    bool in_macros = false;
    for (const std::string& l : lines_of(map)) {
        if (l == "; text macros") {
            in_macros = true;
        } else if (in_macros) {
            size_t equ = l.find(" EQU ");
            if (l.rfind("; ", 0) == 0 && equ != std::string::npos)
                into.macros[name_key(l.substr(2, equ - 2))] = valid_utf8(trim(l.substr(equ + 5)));
        } else if (l.size() > 9 && l[0] != ';' && l[8] == ' ') {
            size_t mark = l.find("  ; ", 9);
            if (mark == std::string::npos) continue;
            LabelValue& v = into.labels[name_key(l.substr(9, mark - 9))];
            std::string tail = l.substr(mark + 4);
            v.address = l.substr(0, 8);
            if (tail.rfind(unresolved, 0) == 0) {
                v.first_use = std::atoi(tail.c_str() + unresolved.size());
            } else {
                v.resolved = true;
                v.position = tail;
            }
        }
    }
}

Analysis analyse(const std::string& text, const std::string& name, const std::vector<std::string>& options) {
    std::vector<const char*> args;
    for (const std::string& o : options) args.push_back(o.c_str());
    // Diagnostics in the form that names file and line, and the listing and map to read back;
    // no image, which nothing here reads (an image of any size then costs nothing).
    quarl_options typed;
    quarl_options_init(&typed);
    typed.outputs = QUARL_OUTPUT_LISTING | QUARL_OUTPUT_MAP;
    typed.gnu_diagnostics = 1;
    typed.quiet = 1;
    Analysis a;
    a.text = text;
    quarl_result* r =
        quarl_assemble_with(text.data(), text.size(), name.c_str(), &typed, args.data(), static_cast<int>(args.size()));
    if (!r) {
        a.status = 254;
        a.diagnostics.push_back({0, SEVERITY_ERROR, "out of memory"});
        return a;
    }
    a.status = quarl_status(r);
    a.unsettled = a.status == 2;
    a.diagnostics = parse_diagnostics(quarl_stderr(r, nullptr));
    a.rows = parse_listing(quarl_listing(r, nullptr), text);
    parse_map(quarl_map(r, nullptr), a);
    quarl_free(r);
    return a;
}
