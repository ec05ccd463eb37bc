/* A C program of a user of the installed library: one line assembled, its bytes checked. The
   install checks build it against every form of the library they install. */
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
