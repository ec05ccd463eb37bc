/*
 * Expands one list of formats twice, first into factory declarations and then into a constant
 * table of names and factories, which the lookup scans from the front.
 */
#include "output/image_formats.h"

#include <cstring>
#include <iterator>
#include <string_view>

#define FORMAT(name, factory) std::unique_ptr<ImageSink> factory();
#include "output/image_formats.def"
#undef FORMAT

namespace {

constexpr ImageFormat FORMATS[] = {
#define FORMAT(name, factory) {name, factory},
#include "output/image_formats.def"
#undef FORMAT
};

// Evaluated at compile time, comparing each pair of rows once; the lookup returns the first match,
// so a second row of the same name could never be chosen.
constexpr bool names_unique() {
    for (size_t i = 0; i < std::size(FORMATS); i++)
        for (size_t j = i + 1; j < std::size(FORMATS); j++)
            if (std::string_view(FORMATS[i].name) == FORMATS[j].name) return false;
    return true;
}
static_assert(names_unique(), "a format is in the table twice");
// The default is the flat image that the one-argument form has always written.
static_assert(std::string_view(FORMATS[0].name) == "bin", "the first format is not the flat image");

}  // namespace

const ImageFormat* image_format_named(const char* name) {
    for (const ImageFormat& f : FORMATS)
        if (!std::strcmp(f.name, name)) return &f;
    return nullptr;
}

const ImageFormat* image_format_default() { return &FORMATS[0]; }
