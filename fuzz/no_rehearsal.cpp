// The reference build of the differential check links this in place of the rehearsal: no
// preparatory pass is ever kept, so the final pass always runs. Whatever the source, the two
// builds must print, write and exit alike.
#include "driver/rehearsal.h"

bool rehearsing = false;

void rehearsal_begin() {}
void rehearsal_write(const uint8_t*, size_t) {}
void rehearsal_warning(MessageId, const char*, int32_t) {}
void rehearsal_echo(char) {}
void rehearsal_text_changes() {}
bool rehearsal_stands_in() { return false; }
void rehearsal_perform() {}
void rehearsal_release() {}
