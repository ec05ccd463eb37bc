// What a library call gives, read whole, so that tests compare two calls with ==.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "quarl.h"

struct Outcome {
    int status = -1;
    std::string image, listing, map, out, err;
    bool operator==(const Outcome&) const = default;
};

// Reads the result and frees it; a null result (memory ran out) fails the test.
inline Outcome outcome_of(quarl_result* r) {
    EXPECT_NE(r, nullptr);
    if (!r) return {};
    size_t n;
    Outcome o;
    o.status = quarl_status(r);
    const unsigned char* image = quarl_image(r, &n);
    o.image.assign(reinterpret_cast<const char*>(image), n);
    const char* text = quarl_listing(r, &n);
    o.listing.assign(text, n);
    text = quarl_map(r, &n);
    o.map.assign(text, n);
    text = quarl_stdout(r, &n);
    o.out.assign(text, n);
    text = quarl_stderr(r, &n);
    o.err.assign(text, n);
    quarl_free(r);
    return o;
}
