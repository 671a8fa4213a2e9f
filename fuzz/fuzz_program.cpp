// Programs and symbol files as --load and --symbols read them: the bytes as
// Intel HEX and as a raw binary (checked against the memory map and written
// when they fit), and as a symbol file, whose names and lines are then looked
// up both ways.
#include <cstdint>
#include <string>
#include <string_view>

#include "debug/program.h"
#include "debug/symbols.h"
#include "fuzz/fuzz_util.h"
#include "lynx/memory.h"

// Nothing to set up: every input starts from reset memory.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    reset_memory();
    for (const ProgramFormat format : {ProgramFormat::IntelHex, ProgramFormat::Raw}) {
        std::optional<LoadAddress> at;
        if (format == ProgramFormat::Raw) at = LoadAddress{size > 0 ? data[0] * 0x101u : 0x6000u, std::nullopt};
        Program p;
        std::string why;
        if (!program_parse(bytes, format, at, p, why)) {
            if (why.empty()) fuzz::fail("a refused program without a reason");
            continue;
        }
        for (const ProgramChunk& c : p.chunks)
            if (c.address + c.bytes.size() > 0x10000) fuzz::fail("a chunk past FFFF was accepted");
        if (program_fits(p, why)) program_write(p);
    }

    reset_symbols();
    SymbolLoad report;
    std::string why;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (symbols_load(text, "fuzz.sym", report, why)) {
        for (const SourceLine& s : source_lines()) {
            unsigned found = 0;
            if (!source_line_address(s.file, s.line, found)) fuzz::fail("a loaded source line is not found");
        }
        for (unsigned a = 0; a < 0x10000; a += 0x111) {
            const Symbol* s = symbol_at_or_below(a);
            if (s != nullptr && (s->address > a || !symbol_address(s->name))) fuzz::fail("a symbol out of place");
            (void)symbol_describe(a);
            (void)source_line_at(a);
        }
    } else if (why.empty()) {
        fuzz::fail("an unread symbol file without a reason");
    }
    return 0;
}
