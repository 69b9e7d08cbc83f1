// mkihex [--base ADDRESS] [--eol crlf|lf|cr] [--fault NAME[:ARG]] IN.bin OUT.hex
// Writes a binary image as Intel HEX text (16-byte records, an extended linear address record first and at
// every 64 KiB boundary, CRLF line ends unless told). The faults make the damaged texts a flashing must refuse:
// no-address (data before any address record), missing-eof, long-record:K (record K with 20 bytes),
// record17:K (record K with 17 bytes), bad-checksum:K; on record K of the whole text (address and end records
// counted; -1 the last): checksum:K, semicolon:K, leading-space:K, leading-tab:K, text-line:K, cut-line:K,
// cut-text:K, garbage:K, two-on-a-line:K, repeated:K; empty; and the accepted forms type02, type05,
// text-after-eof.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fixtures/HexBuilder.h"

namespace {

bool parseFault(const std::string& option, HexFault* fault, uint32_t* arg, size_t* longBytes) {
    const size_t colon = option.find(':');
    const std::string name = option.substr(0, colon);
    *arg = colon == std::string::npos ? 0 : uint32_t(std::strtoul(option.c_str() + colon + 1, nullptr, 0));
    static const struct {
        const char* name;
        HexFault fault;
        size_t longBytes;
    } kFaults[] = {{"no-address", HexFault::NoAddressRecord, 0}, {"missing-eof", HexFault::MissingEof, 0},
                   {"long-record", HexFault::LongRecord, 20},    {"record17", HexFault::LongRecord, 17},
                   {"bad-checksum", HexFault::BadChecksum, 0},   {"type02", HexFault::Type02, 0},
                   {"type05", HexFault::InsertType05, 0},        {"text-after-eof", HexFault::TextAfterEof, 0},
                   {"checksum", HexFault::ChecksumAt, 0},        {"semicolon", HexFault::Semicolon, 0},
                   {"leading-space", HexFault::LeadingSpace, 0}, {"leading-tab", HexFault::LeadingTab, 0},
                   {"text-line", HexFault::LineAsText, 0},       {"cut-line", HexFault::CutLine, 0},
                   {"cut-text", HexFault::CutText, 0},           {"garbage", HexFault::Garbage, 0},
                   {"two-on-a-line", HexFault::TwoOnOneLine, 0}, {"repeated", HexFault::RepeatedRecord, 0},
                   {"empty", HexFault::Empty, 0}};
    for (const auto& f : kFaults) {
        if (name == f.name) {
            *fault = f.fault;
            if (f.longBytes)
                *longBytes = f.longBytes;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t base = 0;
    HexFault eol = HexFault::None, fault = HexFault::None;
    uint32_t arg = 0;
    size_t longBytes = 20;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--base" && i + 1 < argc) {
            base = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (a == "--eol" && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e == "lf") {
                eol = HexFault::LfOnly;
            } else if (e == "cr") {
                eol = HexFault::CrOnly;
            } else if (e != "crlf") {
                std::fprintf(stderr, "mkihex: unknown line end %s\n", e.c_str());
                return 2;
            }
        } else if (a == "--fault" && i + 1 < argc) {
            if (!parseFault(argv[++i], &fault, &arg, &longBytes)) {
                std::fprintf(stderr, "mkihex: unknown fault %s\n", argv[i]);
                return 2;
            }
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 || (eol != HexFault::None && fault != HexFault::None)) {
        std::fprintf(stderr, "usage: mkihex [--base ADDRESS] [--eol crlf|lf|cr] [--fault NAME[:ARG]] IN.bin OUT.hex\n"
                             "(a line end other than crlf and a fault do not go together)\n");
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkihex: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HexBuilder builder(image, base);
    builder.fault(fault != HexFault::None ? fault : eol, arg).longRecordBytes(longBytes);
    if (!builder.write(files[1])) {
        std::fprintf(stderr, "mkihex: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
