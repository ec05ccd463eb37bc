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

}  // namespace

std::vector<Diagnostic> diagnostics_of_result(const quarl_result* r) {
    size_t n = 0;
    const quarl_diagnostic* d = quarl_diagnostics(r, &n);
    std::vector<Diagnostic> out;
    for (size_t i = 0; i < n; i++) {
        Severity s = d[i].severity == QUARL_SEVERITY_WARNING ? SEVERITY_WARNING
                     : d[i].severity == QUARL_SEVERITY_NOTE  ? SEVERITY_INFORMATION
                                                             : SEVERITY_ERROR;
        out.push_back({std::max(0, d[i].first_line - 1), s, d[i].message, d[i].column_start, d[i].column_end});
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
                into.macros[name_key(l.substr(2, equ - 2))] = trim(l.substr(equ + 5));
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
    // the names of the two only have to differ from the source's.
    for (const char* a : {"-X", "gnu", "-q", "-l", "quarl-lsp.lst", "-m", "quarl-lsp.map"}) args.push_back(a);
    Analysis a;
    a.text = text;
    quarl_result* r = quarl_assemble(text.data(), text.size(), name.c_str(), args.data(), static_cast<int>(args.size()));
    if (!r) {
        a.status = 254;
        a.diagnostics.push_back({0, SEVERITY_ERROR, "out of memory"});
        return a;
    }
    a.status = quarl_status(r);
    a.unsettled = a.status == 2;
    a.diagnostics = diagnostics_of_result(r);
    a.rows = parse_listing(quarl_listing(r, nullptr), text);
    parse_map(quarl_map(r, nullptr), a);
    quarl_free(r);
    return a;
}
