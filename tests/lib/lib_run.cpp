// Runs the library on a list of jobs in one process, one after the other, and writes what each
// call returned beside it, for tests/library_check.py to compare with the command line. A job is
// a line of tab-separated fields: the source file, the name to assemble it as, the prefix of the
// files to write (PREFIX.status, .stdout, .stderr, .image, .listing, .map, .diagnostics), then
// the options. PREFIX.diagnostics has a line per record of quarl_diagnostics:
// `SEVERITY FIRST-LAST:START-END printed=LINE [suppressed] MESSAGE`.
//
//     lib_run [--records] JOBS
//
// With --records every call also asks for the line records and symbols, which must leave every
// output as it was; the records of a run that completed must describe its flat image: one per
// line from the first on, each starting where the one before ended, its first bytes the image's
// there, an instruction's fields laid end to end its bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quarl.h"

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

bool write(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string fields_of(const quarl_encoding& e) {
    std::string b(reinterpret_cast<const char*>(e.prefixes), static_cast<size_t>(e.prefix_count));
    b.append(reinterpret_cast<const char*>(e.opcode), static_cast<size_t>(e.opcode_size));
    if (e.has_modrm) b.push_back(static_cast<char>(e.modrm));
    if (e.has_sib) b.push_back(static_cast<char>(e.sib));
    for (auto [size, value] : {std::pair{e.displacement_size, e.displacement},
                               {e.immediate_size, e.immediate},
                               {e.immediate2_size, e.immediate2}})
        for (int i = 0; i < size; i++) b.push_back(static_cast<char>(value >> (8 * i)));
    return b;
}

// What is wrong with the records of a run whose image is `image` (empty when none).
std::string check_records(const quarl_result* r, const std::string& image) {
    size_t n = 0;
    const quarl_line* lines = quarl_lines(r, &n);
    unsigned long long at = 0;
    for (size_t i = 0; i < n; i++) {
        const quarl_line& l = lines[i];
        std::string where = "line " + std::to_string(l.line) + ": ";
        if (l.line != static_cast<int>(i) + 1) return where + "out of order";
        if (l.position != static_cast<unsigned>(at)) return where + "not where the line before ended";
        size_t kept = l.size < 16 ? static_cast<size_t>(l.size) : 16;
        if (!image.empty() && image.compare(l.position, kept, reinterpret_cast<const char*>(l.bytes), kept) != 0)
            return where + "its bytes are not the image's";
        std::string fields = fields_of(l.encoding);
        if (l.kind == QUARL_LINE_INSTRUCTION &&
            (l.size > 15 || fields != std::string(reinterpret_cast<const char*>(l.bytes), kept)))
            return where + "its fields are not its bytes";
        if (l.kind != QUARL_LINE_INSTRUCTION && (!fields.empty() || l.encoding.form != 0))
            return where + "encoding fields on a line that is no instruction";
        if (l.kind == QUARL_LINE_EMPTY && l.size != 0) return where + "an empty line with bytes";
        at += l.size;
    }
    if (!image.empty() && at != image.size()) return "the lines put out " + std::to_string(at) + " bytes";
    const quarl_symbol* symbols = quarl_symbols(r, &n);
    for (size_t i = 0; i < n; i++)
        for (size_t u = 1; u < symbols[i].use_count; u++)
            if (symbols[i].uses[u - 1] >= symbols[i].uses[u])
                return std::string(symbols[i].name) + ": uses out of order";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    bool records = argc == 3 && std::string(argv[1]) == "--records";
    if (argc != 2 && !records) {
        std::cerr << "usage: lib_run [--records] JOBS\n";
        return 2;
    }
    std::ifstream jobs(argv[argc - 1]);
    std::string line;
    int done = 0;
    while (std::getline(jobs, line)) {
        std::vector<std::string> f = split(line);
        if (f.size() < 3) continue;
        std::ifstream in(f[0], std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<const char*> args;
        for (size_t i = 3; i < f.size(); i++) args.push_back(f[i].c_str());
        quarl_options options;
        quarl_options_init(&options);
        options.outputs |= QUARL_OUTPUT_LINES | QUARL_OUTPUT_SYMBOLS;
        // With typed options only the outputs they name are made: the listing and the map that
        // the job's -l and -m ask for too.
        for (const char* a : args) {
            if (std::string(a) == "-l") options.outputs |= QUARL_OUTPUT_LISTING;
            if (std::string(a) == "-m") options.outputs |= QUARL_OUTPUT_MAP;
        }
        quarl_result* r = records ? quarl_assemble_with(source.data(), source.size(), f[1].c_str(), &options,
                                                        args.data(), static_cast<int>(args.size()))
                                  : quarl_assemble(source.data(), source.size(), f[1].c_str(), args.data(),
                                                   static_cast<int>(args.size()));
        if (!r) {
            std::cerr << "lib_run: no result for " << f[0] << "\n";
            return 1;
        }
        std::string status = std::to_string(quarl_status(r)) + "\n";
        size_t n = 0;
        bool ok = write(f[2] + ".status", status.data(), status.size());
        const unsigned char* image = quarl_image(r, &n);
        ok = ok && write(f[2] + ".image", image, n);
        // A run that completed, with the flat image: its records describe the image.
        int code = quarl_status(r);
        bool flat = true;
        for (const char* a : args) flat = flat && std::string(a) != "-f";
        if (records && (code == 0 || code == 2 || code == 3 || code == 4)) {
            std::string fault = check_records(
                r, flat && code != 4 ? std::string(reinterpret_cast<const char*>(image), n) : std::string());
            if (!fault.empty()) {
                std::cerr << "lib_run: " << f[0] << " " << f[1] << ": " << fault << "\n";
                return 1;
            }
        }
        const char* text = quarl_listing(r, &n);
        ok = ok && write(f[2] + ".listing", text, n);
        text = quarl_map(r, &n);
        ok = ok && write(f[2] + ".map", text, n);
        text = quarl_stdout(r, &n);
        ok = ok && write(f[2] + ".stdout", text, n);
        text = quarl_stderr(r, &n);
        ok = ok && write(f[2] + ".stderr", text, n);
        const char* severities[] = {"?", "error", "warning", "note"};
        const quarl_diagnostic* d = quarl_diagnostics(r, &n);
        std::string records;
        for (size_t i = 0; i < n; i++) {
            const quarl_diagnostic& g = d[i];
            records += std::string(severities[g.severity >= 1 && g.severity <= 3 ? g.severity : 0]) + " " +
                       std::to_string(g.first_line) + "-" + std::to_string(g.last_line) + ":" +
                       std::to_string(g.column_start) + "-" + std::to_string(g.column_end) +
                       " printed=" + std::to_string(g.printed_line) + (g.suppressed ? " suppressed " : " ") +
                       g.message + "\n";
        }
        ok = ok && write(f[2] + ".diagnostics", records.data(), records.size());
        quarl_free(r);
        if (!ok) {
            std::cerr << "lib_run: cannot write " << f[2] << ".*\n";
            return 1;
        }
        done++;
    }
    std::cout << done << " runs\n";
    return 0;
}
