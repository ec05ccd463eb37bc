#!/bin/sh
# Installs the build into a temporary prefix and checks that the program, its manual page, the
# libraries with their header and package files, the editors' files and the licences land; with a
# compiler given, a C program built against the installed libraries, static and shared, assembles
# a line.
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
libdir=$(dirname "$lib")
for f in "$libdir/libquarl.so.1" "$libdir/pkgconfig/quarl.pc" "$libdir/cmake/quarl/quarlConfig.cmake" \
         "$prefix/share/quarl/editors/vim/syntax/quarl.vim" "$prefix/share/quarl/editors/vscode/package.json" \
         "$prefix/share/doc/quarl/LICENSE" "$prefix/share/doc/quarl/copyright"; do
    [ -e "$f" ] || { echo "${f#"$prefix"/} missing"; exit 1; }
done
grep -q "^prefix=$prefix\$" "$libdir/pkgconfig/quarl.pc" || { echo "quarl.pc names another prefix"; exit 1; }
# The shared library exports the C calls and nothing else (no C++ of the layers or the runtime).
exported=$(nm -D --defined-only "$libdir/libquarl.so.1" | awk '{print $3}')
echo "$exported" | grep -qx quarl_assemble_with || { echo "libquarl.so.1 does not export quarl_assemble_with"; exit 1; }
others=$(echo "$exported" | grep -v '^quarl_' || true)
[ -z "$others" ] || { echo "libquarl.so.1 exports more than the quarl_* calls:"; echo "$others" | head; exit 1; }
"$prefix/bin/quarl" | head -1 | grep -q "Vantrel v1.0"
if [ -x "$1/lsp/quarl-lsp" ]; then
    "$prefix/bin/quarl-lsp" --version | grep -q "^quarl-lsp " || { echo "bin/quarl-lsp missing"; exit 1; }
fi
if [ -n "$2" ]; then
    cp "$(dirname "$0")/lib/use_library.c" "$prefix/use.c"
    "$2" -I"$prefix/include" "$prefix/use.c" "$lib" -lstdc++ -lm -o "$prefix/use"
    "$prefix/use" | grep -q assembled || { echo "the library's C program failed"; exit 1; }
    # and against the shared library, which brings the C++ runtime itself
    "$2" -I"$prefix/include" "$prefix/use.c" -L"$libdir" -lquarl -o "$prefix/use-shared"
    LD_LIBRARY_PATH="$libdir" "$prefix/use-shared" | grep -q assembled || { echo "the C program on libquarl.so failed"; exit 1; }
fi
echo "installed bin/quarl, the manual page, libquarl.a, libquarl.so.1, quarl.h, the CMake and pkg-config files, the editors' files and the licences"
