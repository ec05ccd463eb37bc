// quarl-lsp: the language server of quarl's assembly language, on standard input and output.
#include <cstdio>
#include <cstring>
#include <exception>

#include "framing.h"
#include "server.h"

namespace {

const char usage[] =
    "Usage: quarl-lsp [--help | --version]\n"
    "The language server of quarl: an editor starts it and speaks the Language Server Protocol\n"
    "with it on standard input and output. Diagnostics, hover with addresses and bytes,\n"
    "definition, references, rename, symbols, completion, inlay hints and a code action.\n"
    "initializationOptions: the options of quarl as an array, e.g. [\"-p\", \"20\"], or\n"
    "{\"options\": [...], \"inlayHints\": true}.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("quarl-lsp %s\n", QUARL_LSP_VERSION);
            return 0;
        }
        bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    FrameWriter writer(stdout);
    int status = 1;  // the input ended without exit: as an exit without shutdown
    {
        Server server(writer, std::chrono::milliseconds(20));
        FrameReader reader(stdin);
        std::string body;
        for (;;) {
            FrameRead r = reader.read(body);
            if (r == FrameRead::End) break;
            if (r == FrameRead::BadHeader || r == FrameRead::TooLarge) {
                server.bad_frame(r == FrameRead::TooLarge);
                continue;
            }
            // A message that makes the server throw is logged and dropped; the session goes on.
            try {
                server.handle(body);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quarl-lsp: a message failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "quarl-lsp: a message failed: an unknown exception\n");
            }
            if (server.exit_status()) {
                status = *server.exit_status();
                break;
            }
        }
    }
    return status;
}
