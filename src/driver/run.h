// One assembly's objects: the state of every module and the Context that reaches them. A run is
// made for each assembly and dropped after it, so nothing of one assembly is left for the next.
#pragma once
#include "core/context.h"
#include "diag/diag.h"
#include "driver/driver.h"
#include "encode/emit.h"
#include "output/listing.h"
#include "output/pass_output.h"
#include "parse/notes.h"
#include "scan/buffers.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

struct Run {
    DiagState diag;
    OutputState output;
    ListingState listing;
    LabelState labels;
    MacroState macros;
    EmitState emit;
    BufferState buffers;
    ScanState scan;
    Notes notes;
    DriverState driver;
    Context cx;

    Run() {
        cx.diag = &diag;
        cx.output = &output;
        cx.listing = &listing;
        cx.labels = &labels;
        cx.macros = &macros;
        cx.emit = &emit;
        cx.buffers = &buffers;
        cx.scan = &scan;
        cx.notes = &notes;
        cx.driver = &driver;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};
