// quarl-words: the reserved words of the language by class, as JSON, for the generators of the
// editors' syntax files and the playground's highlighting. Made from the keyword table itself, so
// a new mnemonic reaches every highlighter with no edit outside its family's table.
#include <cstdio>

#include "scan/keywords.h"

namespace {

const char* class_name(WordClass c) {
    switch (c) {
    case WordClass::Mnemonic: return "mnemonics";
    case WordClass::Register: return "registers";
    case WordClass::Size: return "sizes";
    case WordClass::Data: return "data";
    case WordClass::Operator: return "operators";
    case WordClass::Directive: return "directives";
    case WordClass::Prefix: return "prefixes";
    }
    return "?";
}

}  // namespace

int main() {
    const WordClass classes[] = {WordClass::Mnemonic, WordClass::Register,  WordClass::Size,  WordClass::Data,
                                 WordClass::Operator, WordClass::Directive, WordClass::Prefix};
    std::vector<ClassedWord> words = keyword_classes();
    std::printf("{\n");
    for (size_t i = 0; i < std::size(classes); i++) {
        std::printf("  \"%s\": [", class_name(classes[i]));
        const char* sep = "";
        for (const ClassedWord& w : words)
            if (w.word_class == classes[i]) std::printf("%s\"%s\"", sep, w.name), sep = ", ";
        std::printf("]%s\n", i + 1 < std::size(classes) ? "," : "");
    }
    std::printf("}\n");
}
