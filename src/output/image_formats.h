// The output formats of the image, by name (the table is image_formats.def).
#pragma once
#include <memory>

#include "output/image_sink.h"

struct ImageFormat {
    const char* name;
    std::unique_ptr<ImageSink> (*make)();
};

// The format -f names; null when there is none of that name.
const ImageFormat* image_format_named(const char* name);
// The flat image, the format without -f.
const ImageFormat* image_format_default();
