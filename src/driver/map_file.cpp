/*
 * Lists a run's labels and text macros and prints them as a plain text map. The two collectors
 * gather pointers to the entries through the tables' own walks, and write_map sorts the labels,
 * prints them and then adds the macros. The pointers are borrowed, so a list is good only while
 * the tables keep their entries.
 */
#include "driver/map_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "diag/diag.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

std::vector<const Symbol*> map_labels(Context& cx) {
    std::vector<const Symbol*> labels;
    label_for_each(
        cx, [](const Symbol& s, void* v) { static_cast<std::vector<const Symbol*>*>(v)->push_back(&s); }, &labels);
    return labels;
}

std::vector<const Macro*> map_macros(Context& cx) {
    std::vector<const Macro*> macros;
    macro_for_each(
        cx, [](const Macro& m, void* v) { static_cast<std::vector<const Macro*>*>(v)->push_back(&m); }, &macros);
    return macros;
}

void write_map(Context& cx, FILE* out, const char* source, int32_t image_size, int32_t passes) {
    std::vector<const Symbol*> labels = map_labels(cx);
    std::sort(labels.begin(), labels.end(), [](const Symbol* a, const Symbol* b) {
        // Compared unsigned, so that 80000000 comes after 7FFFFFFF, in the order the printed hex
        // digits suggest.
        uint32_t va = static_cast<uint32_t>(a->value), vb = static_cast<uint32_t>(b->value);
        if (va != vb) return va < vb;
        // Labels at one address are ordered by name, so the walk's order does not show in the map.
        return name_compare(a->name, b->name) < 0;
    });
    std::fprintf(out, "; %s: %d bytes, %d passes\n", source, image_size, passes);
    std::fprintf(out, "; address  name  ; position in the image\n");
    for (const Symbol* s : labels) {
        if (s->defined)
            std::fprintf(out, "%08X %s  ; %08X\n", static_cast<uint32_t>(s->value), s->name,
                         static_cast<uint32_t>(s->file_offset));
        else
            std::fprintf(out, "%08X %s  ; unresolved, first used on line %d\n", static_cast<uint32_t>(s->value),
                         s->name, s->ref_line);
    }
    std::fprintf(out, "; text macros\n");
    for (const Macro* m : map_macros(cx)) std::fprintf(out, "; %s EQU %s\n", m->name, m->text);
    // The stream's error flag stays set, so a print that failed earlier still shows here.
    if (std::ferror(out)) fatal(cx, MSG_IO_ERROR, "map write");
}
