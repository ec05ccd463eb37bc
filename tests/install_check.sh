#!/bin/sh
# Installs the build into a temporary prefix and checks that the program, its manual page, the
# library and its header land; with a compiler given, a C program built against the installed
# library assembles a line.
#
#   install_check.sh BUILD [C_COMPILER]
set -e
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/quarl" ] || { echo "bin/quarl missing"; exit 1; }
[ -f "$prefix/share/man/man1/quarl.1" ] || { echo "share/man/man1/quarl.1 missing"; exit 1; }
lib=$(find "$prefix" -name libquarl.a | head -1)
[ -n "$lib" ] || { echo "libquarl.a missing"; exit 1; }
[ -f "$prefix/include/quarl.h" ] || { echo "include/quarl.h missing"; exit 1; }
"$prefix/bin/quarl" | head -1 | grep -q "Vantrel v1.0"
if [ -x "$1/lsp/quarl-lsp" ]; then
    "$prefix/bin/quarl-lsp" --version | grep -q "^quarl-lsp " || { echo "bin/quarl-lsp missing"; exit 1; }
fi
if [ -n "$2" ]; then
    cat > "$prefix/use.c" <<'C'
#include <quarl.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const char* text = "MOV AX,5\n";
    quarl_result* r = quarl_assemble(text, strlen(text), "prog", NULL, 0);
    size_t n;
    const unsigned char* image = quarl_image(r, &n);
    int ok = quarl_status(r) == 0 && n == 3 && image[0] == 0xB8 && image[1] == 5 && image[2] == 0;
    quarl_free(r);
    puts(ok ? "assembled" : "wrong");
    return ok ? 0 : 1;
}
C
    "$2" -I"$prefix/include" "$prefix/use.c" "$lib" -lstdc++ -lm -o "$prefix/use"
    "$prefix/use" | grep -q assembled || { echo "the library's C program failed"; exit 1; }
fi
echo "installed bin/quarl, share/man/man1/quarl.1, libquarl.a and include/quarl.h"
