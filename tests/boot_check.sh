#!/bin/sh
# Boots examples/boot.asm in QEMU, headless, and checks what it prints on the first serial port.
# The sector ends the machine through the isa-debug-exit device: writing 0 there makes QEMU exit
# with status 1. Skips (status 77) where QEMU is not installed, or fails there when
# QUARL_REQUIRE_EMULATORS=1 says that every emulator test must run (as in CI).
quarl=$1
src=$2
if ! command -v qemu-system-i386 >/dev/null 2>&1; then
  if [ "${QUARL_REQUIRE_EMULATORS:-0}" = 1 ]; then
    echo "qemu-system-i386 not found and QUARL_REQUIRE_EMULATORS=1: the boot test fails"
    exit 1
  fi
  echo "qemu-system-i386 not found: the boot test is skipped"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$src" "$dir/boot.asm"
(cd "$dir" && "$quarl" boot >/dev/null) || { echo "assembling the boot sector failed"; exit 1; }
size=$(wc -c < "$dir/boot.com")
[ "$size" -eq 512 ] || { echo "boot sector is $size bytes, not 512"; exit 1; }
timeout 60 qemu-system-i386 -display none -monitor none -no-reboot \
  -drive file="$dir/boot.com",format=raw,if=floppy -boot a \
  -serial file:"$dir/serial.txt" -device isa-debug-exit,iobase=0xf4,iosize=0x04
status=$?
if [ $status -ne 1 ]; then
  echo "QEMU ended with status $status (124 is the timeout), not through isa-debug-exit"
  cat "$dir/serial.txt" 2>/dev/null
  exit 1
fi
if ! grep -q "quarl boot sector: hello" "$dir/serial.txt"; then
  echo "the serial port did not show the banner:"
  cat "$dir/serial.txt"
  exit 1
fi
echo "boot sector ran and printed its banner"
