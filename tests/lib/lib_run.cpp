// Runs the library on a list of jobs in one process, one after the other, and writes what each
// call returned beside it, for tests/library_check.py to compare with the command line. A job is
// a line of tab-separated fields: the source file, the name to assemble it as, the prefix of the
// files to write (PREFIX.status, .stdout, .stderr, .image, .listing, .map, .diagnostics), then
// the options. PREFIX.diagnostics has a line per record of quarl_diagnostics:
// `SEVERITY FIRST-LAST:START-END printed=LINE [suppressed] MESSAGE`.
//
//     lib_run JOBS
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: lib_run JOBS\n";
        return 2;
    }
    std::ifstream jobs(argv[1]);
    std::string line;
    int done = 0;
    while (std::getline(jobs, line)) {
        std::vector<std::string> f = split(line);
        if (f.size() < 3) continue;
        std::ifstream in(f[0], std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<const char*> args;
        for (size_t i = 3; i < f.size(); i++) args.push_back(f[i].c_str());
        quarl_result* r =
            quarl_assemble(source.data(), source.size(), f[1].c_str(), args.data(), static_cast<int>(args.size()));
        if (!r) {
            std::cerr << "lib_run: no result for " << f[0] << "\n";
            return 1;
        }
        std::string status = std::to_string(quarl_status(r)) + "\n";
        size_t n = 0;
        bool ok = write(f[2] + ".status", status.data(), status.size());
        const unsigned char* image = quarl_image(r, &n);
        ok = ok && write(f[2] + ".image", image, n);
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
