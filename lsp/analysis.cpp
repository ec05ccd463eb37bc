#include "analysis.h"

#include <cstdlib>
#include <regex>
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

std::vector<Diagnostic> parse_diagnostics(const std::string& err) {
    // FILE:LINE: KIND: TEXT, or FILE: KIND: TEXT for a message about no line. The file name may
    // hold colons, so the line and kind are matched from the right of it.
    static const std::regex with_line(R"(^(.*):([0-9]+): (warning|error|fatal error|note): (.*)$)");
    static const std::regex without_line(R"(^(.*): (warning|error|fatal error|note): (.*)$)");
    std::vector<Diagnostic> out;
    std::smatch m;
    for (const std::string& l : lines_of(err)) {
        if (std::regex_match(l, m, with_line))
            out.push_back({std::max(0, std::atoi(m[2].str().c_str()) - 1), severity_of(m[3]), m[4]});
        else if (std::regex_match(l, m, without_line))
            out.push_back({0, severity_of(m[2]), m[3]});
    }
    return out;
}

std::map<int, ListingRow> parse_listing(const std::string& listing, const std::string& text) {
    // `%6d  %08X  %08X  ` then the bytes, padded to 24 columns when the source text follows
    // after two blanks; rows drop trailing blanks.
    static const std::regex row(R"(^ *([0-9]+)  ([0-9A-F]{8})  ([0-9A-F]{8})(?:  (.*))?$)");
    Lines source(text);
    std::map<int, ListingRow> out;
    std::smatch m;
    for (const std::string& l : lines_of(listing)) {
        if (!std::regex_match(l, m, row)) continue;  // a warning under its row
        int line = std::atoi(m[1].str().c_str()) - 1;
        std::string rest = m[4];
        std::string src = trim(std::string(source.line(static_cast<size_t>(line))));
        std::string raw(source.line(static_cast<size_t>(line)));
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
        std::string bytes = rest;
        if (!raw.empty() && rest.size() >= raw.size() && rest.compare(rest.size() - raw.size(), raw.size(), raw) == 0)
            bytes = rest.substr(0, rest.size() - raw.size());
        else if (!src.empty())
            bytes = rest.substr(0, std::min<size_t>(rest.size(), 24));
        ListingRow& r = out[line];
        if (r.bytes.empty()) {
            r.address = static_cast<uint32_t>(std::strtoul(m[2].str().c_str(), nullptr, 16));
            r.position = static_cast<uint32_t>(std::strtoul(m[3].str().c_str(), nullptr, 16));
        }
        std::string b = trim(bytes);
        if (!b.empty()) r.bytes += (r.bytes.empty() ? "" : " ") + b;
    }
    return out;
}

void parse_map(const std::string& map, Analysis& into) {
    static const std::regex label(R"(^([0-9A-F]{8}) (\S+)  ; (.*)$)");
    static const std::regex unresolved(R"(^unresolved, first used on line ([0-9]+)$)");
    static const std::regex macro(R"(^; (\S+) EQU (.*)$)");
    bool in_macros = false;
    std::smatch m, u;
    for (const std::string& l : lines_of(map)) {
        if (l == "; text macros") {
            in_macros = true;
        } else if (in_macros && std::regex_match(l, m, macro)) {
            into.macros[name_key(m[1].str())] = trim(m[2]);
        } else if (!in_macros && std::regex_match(l, m, label)) {
            LabelValue& v = into.labels[name_key(m[2].str())];
            std::string tail = m[3];
            v.address = m[1];
            if (std::regex_match(tail, u, unresolved)) {
                v.first_use = std::atoi(u[1].str().c_str());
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
    a.diagnostics = parse_diagnostics(quarl_stderr(r, nullptr));
    a.rows = parse_listing(quarl_listing(r, nullptr), text);
    parse_map(quarl_map(r, nullptr), a);
    quarl_free(r);
    return a;
}
