// The answers to the requests about one document. Each takes the request's params and the
// document as the server holds it, and returns the result or throws a RequestError.
#pragma once
#include <nlohmann/json.hpp>
#include <cstdint>
#include <string>

#include "documents.h"
#include "names.h"
#include "protocol.h"
#include "text.h"

struct DocumentContext {
    DocumentContext(std::string uri, DocumentView view);
    std::string uri;
    DocumentView view;
    Lines lines;
    DocumentNames names;
};

using json = nlohmann::json;

// navigation.cpp: the names
json definition(const DocumentContext& d, const json& params);
json references(const DocumentContext& d, const json& params);
json highlights(const DocumentContext& d, const json& params);
json rename(const DocumentContext& d, const json& params);
json document_symbols(const DocumentContext& d);
json completion(const DocumentContext& d, const json& params);

// assembly_features.cpp: what the assembly says
json hover(const DocumentContext& d, const json& params);
json inlay_hints(const DocumentContext& d, const json& params);
json code_actions(const DocumentContext& d, const json& params);
json diagnostics_of(const Analysis& a, const Lines& lines);

// Shared by both: a position's line and UTF-16 column, a range of one line.
struct Position {
    int line;
    size_t character;
};
Position position_of(const json& params);
json range_json(int line, size_t from, size_t to);
json range_json(int line, size_t from, int end_line, size_t to);
// Eight hex digits, as addresses and positions are shown.
std::string hex8(uint32_t v);
