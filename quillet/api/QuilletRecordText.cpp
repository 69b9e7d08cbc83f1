/*
 * Writes acquisition records as indented, brace-enclosed text to a C stream and turns enumeration
 * values into the spelling of their constants. Constant tables pair values with names, and one
 * search routine serves them all with a fallback text per table. Printing runs from the
 * acquisition parameters to their control record, then to its blocks and to the value each block's
 * type selects, one level deeper at each step. Every printer replaces a null stream by stderr
 * before its first write, but the record pointer itself must not be null. No state is kept between
 * calls.
 */
#include "quillet/api/QuilletRecordText.h"

#include <cinttypes>

namespace {

// One table entry; the text is a string literal, so a pointer to it stays valid for the whole run
// and must not be freed.
struct Name {
    int32_t value;
    const char* text;
};

// The # operator takes the constant's spelling before any macro expansion, so the printed text
// follows the identifier whenever it is renamed.
#define QLET_NAME(v) {v, #v}

// A mode absent from this table prints as invalid even if its constant exists, so a new mode needs
// an entry here.
constexpr Name kAcqModes[] = {
    QLET_NAME(QLET_ACQUIS_MODE_SINGLE_SHOT),        QLET_NAME(QLET_ACQUIS_MODE_FOUR_SHOT),
    QLET_NAME(QLET_ACQUIS_MODE_NINE_SHOT),          QLET_NAME(QLET_ACQUIS_MODE_SIXTEEN_SHOT),
    QLET_NAME(QLET_ACQUIS_MODE_THIRTYSIX_SHOT),     QLET_NAME(QLET_ACQUIS_MODE_HS_ICX252AQ),
    QLET_NAME(QLET_ACQUIS_MODE_HS_ICX252AQ_DOPPEL), QLET_NAME(QLET_ACQUIS_MODE_HS_ICX252AQ_BREIT),
    QLET_NAME(QLET_ACQUIS_MODE_HS_ICX282AQ),        QLET_NAME(QLET_ACQUIS_MODE_HS_ICX282AQ_DOPPEL),
    QLET_NAME(QLET_ACQUIS_MODE_HS_ICX282AQ_2_4),    QLET_NAME(QLET_ACQUIS_MODE_HS_ICX282AQ_2_4_DOPPEL),
    QLET_NAME(QLET_ACQUIS_MODE_HS_ICX285AQ),        QLET_NAME(QLET_ACQUIS_MODE_HS_ICX285AQ_DOPPEL),
    QLET_NAME(QLET_ACQUIS_MODE_HS_IBIS5),           QLET_NAME(QLET_ACQUIS_MODE_HALVORSUND_DRAFT),
    QLET_NAME(QLET_ACQUIS_MODE_HALVORSUND_AF),      QLET_NAME(QLET_ACQUIS_MODE_TARVI_4_10),
    QLET_NAME(QLET_ACQUIS_MODE_TARVI_4_20),         QLET_NAME(QLET_ACQUIS_MODE_TARVI_4_10_BIN2),
    QLET_NAME(QLET_ACQUIS_MODE_TARVI_4_20_BIN2),    QLET_NAME(QLET_ACQUIS_MODE_TARVI_5FRAME_SHUTTER),
    QLET_NAME(QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER), QLET_NAME(QLET_ACQUIS_MODE_TARVI_1FRAME_SHUTTER),
    QLET_NAME(QLET_ACQUIS_MODE_TARVI_1FRAME_NOSHUTTER), QLET_NAME(QLET_ACQUIS_MODE_TARVI_1TILE),
    QLET_NAME(QLET_ACQUIS_MODE_SMEAR_CORR),         QLET_NAME(QLET_ACQUIS_MODE_ANTIMOIRE),
    QLET_NAME(QLET_ACQUIS_MODE_ZWEK_RAW),           QLET_NAME(QLET_ACQUIS_MODE_ZWEK_DNG),
    QLET_NAME(QLET_ACQUIS_MODE_ZWEK_JPGL),          QLET_NAME(QLET_ACQUIS_MODE_ZWEK_JPGH),
};
constexpr Name kOnlineModes[] = {QLET_NAME(QLET_ACQUIS_ONESHOT), QLET_NAME(QLET_ACQUIS_ONLINE_RINGBUFFER),
                                 QLET_NAME(QLET_ACQUIS_ONLINE_CONTINUE)};
constexpr Name kBinningModes[] = {QLET_NAME(QLET_BINNING_NOT), QLET_NAME(QLET_BINNING_YES),
                                  QLET_NAME(QLET_BINNING_BOTH)};
// Only supplies names. Which value is printed for a type is decided separately in printBlock, so a
// new block type may need a change in both places.
constexpr Name kBlockTypes[] = {
    QLET_NAME(QLET_BLOCK_TYPE_FIX),         QLET_NAME(QLET_BLOCK_TYPE_OUTPUT),
    QLET_NAME(QLET_BLOCK_TYPE_INPUT_EVENT), QLET_NAME(QLET_BLOCK_TYPE_DELAY),
    QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR1),   QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR2),
    QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR3),   QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR4),
    QLET_NAME(QLET_BLOCK_TYPE_WAIT_NR4),    QLET_NAME(QLET_BLOCK_TYPE_FIX_START),
    QLET_NAME(QLET_BLOCK_TYPE_FIX_READOUT), QLET_NAME(QLET_BLOCK_TYPE_FIX_ENDFRAME),
    QLET_NAME(QLET_BLOCK_TYPE_SCANNERPOS),  QLET_NAME(QLET_BLOCK_TYPE_SCANNERPOS1),
    QLET_NAME(QLET_BLOCK_TYPE_SCANNERPOS2), QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR5),
    QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR6),   QLET_NAME(QLET_BLOCK_TYPE_DELAY_NR7),
};
constexpr Name kBlockStates[] = {QLET_NAME(QLET_BLOCK_INACTIVE), QLET_NAME(QLET_BLOCK_ACTIVE)};
constexpr Name kNotifies[] = {QLET_NAME(QLET_NOTIFY_OFF), QLET_NAME(QLET_NOTIFY_ON)};
constexpr Name kOutSels[] = {QLET_NAME(QLET_ACT_OUTPUT_12_LC_SHUTTER), QLET_NAME(QLET_ACT_OUTPUT_12_FLASH)};
constexpr Name kPinValues[] = {QLET_NAME(QLET_VALUE_NO_CARE), QLET_NAME(QLET_VALUE_LOW), QLET_NAME(QLET_VALUE_HIGH),
                               QLET_NAME(QLET_VALUE_TOGGLE)};
// Kept apart from kPinValues because a watched input has edge conditions as well as levels; the
// two tables are not interchangeable.
constexpr Name kWatchPins[] = {QLET_NAME(QLET_WATCH_PIN_NO_CARE),      QLET_NAME(QLET_WATCH_PIN_VALUE_LOW),
                               QLET_NAME(QLET_WATCH_PIN_VALUE_HIGH),   QLET_NAME(QLET_WATCH_PIN_EDGE_FALLING),
                               QLET_NAME(QLET_WATCH_PIN_EDGE_RISING),  QLET_NAME(QLET_WATCH_PIN_EDGE_BOTH)};
#undef QLET_NAME

// N is deduced from the array, so a table can grow without a count to maintain. The search is
// linear and the first match wins if two entries share a value.
template <size_t N>
const char* lookup(const Name (&names)[N], int32_t value, const char* invalid) {
    for (const Name& n : names) {
        if (n.value == value) return n.text;
    }
    // Callers get a printable text here instead of null, which lets enumField hand the result
    // straight to %s.
    return invalid;
}

// Nested printers apply this again to a stream already resolved, which changes nothing.
std::FILE* stream(std::FILE* out) { return out ? out : stderr; }

// Three spaces per level, so level 2 gives six; a level of 0 or less writes nothing.
void indent(std::FILE* out, int level) {
    for (int i = 0; i < level; ++i) std::fputs("   ", out);
}

// Opens a record at the level given; its fields follow one level deeper. Each call needs a
// matching tail with the same level, or the braces no longer line up.
void head(std::FILE* out, int level, const char* type, const void* record) {
    indent(out, level);
    std::fprintf(out, "%s @ %p {\n", type, record);
}

void tail(std::FILE* out, int level) {
    indent(out, level);
    std::fputs("}\n", out);
}

// Takes the record's own level and adds the step itself: PosX = 5 in a record at level 0 comes out
// behind three spaces. Widening to long long lets one format print signed and unsigned 32-bit
// fields without loss.
void field(std::FILE* out, int level, const char* name, long long value) {
    indent(out, level + 1);
    std::fprintf(out, "%s = %lld\n", name, value);
}

// Prints the number beside the text, so a value that the table does not know can still be read
// from the output.
void enumField(std::FILE* out, int level, const char* name, int32_t value, const char* text) {
    indent(out, level + 1);
    // The cast makes the argument match %d whatever type int32_t stands for on the platform.
    std::fprintf(out, "%s = %d / \"%s\"\n", name, static_cast<int>(value), text);
}

}  // namespace

// Like the converters below, returns static text and never null; an unknown value gives the
// fallback text.
const char* AcqMode2Str(int32_t v) { return lookup(kAcqModes, v, "invalid acc-mode"); }
const char* OnlineMode2Str(int32_t v) { return lookup(kOnlineModes, v, "invalid online-mode"); }
const char* BinningMode2Str(int32_t v) { return lookup(kBinningModes, v, "invalid binning-mode"); }
const char* BlockType2Str(int32_t v) { return lookup(kBlockTypes, v, "invalid block-type"); }
const char* BlockState2Str(int32_t v) { return lookup(kBlockStates, v, "invalid block-state"); }
const char* Notify2Str(int32_t v) { return lookup(kNotifies, v, "invalid notify"); }
const char* OutSel2Str(int32_t v) { return lookup(kOutSels, v, "invalid output-selection"); }
const char* PinValue2Str(int32_t v) { return lookup(kPinValues, v, "invalid pin-value"); }
const char* WatchPin2Str(int32_t v) { return lookup(kWatchPins, v, "invalid whatch-pin"); }

// All three outputs share the pin-value table, which includes the toggle state.
void printOutput(const QLET_OUTPUT* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_OUTPUT", r);
    enumField(out, level, "BackOut1", r->BackOut1, PinValue2Str(r->BackOut1));
    enumField(out, level, "BackOut2", r->BackOut2, PinValue2Str(r->BackOut2));
    enumField(out, level, "LC_Shutter", r->LC_Shutter, PinValue2Str(r->LC_Shutter));
    tail(out, level);
}

// Inputs are looked up in the watch-pin table, not in the pin-value table used for outputs.
void printInputEvent(const QLET_INPUT_EVENT* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_INPUT_EVENT", r);
    enumField(out, level, "BackIn1", r->BackIn1, WatchPin2Str(r->BackIn1));
    enumField(out, level, "BackIn2", r->BackIn2, WatchPin2Str(r->BackIn2));
    tail(out, level);
}

void printPos(const QLET_SCANPOS* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_SCANPOS", r);
    field(out, level, "PosX", r->PosX);
    field(out, level, "PosY", r->PosY);
    tail(out, level);
}

// Prints the common fields first, then only the part of Value that Type selects, since the other
// parts have no meaning for that block.
void printBlock(const QLET_BLOCK* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_BLOCK", r);
    enumField(out, level, "Status", r->Status, BlockState2Str(r->Status));
    enumField(out, level, "Notify", r->Notify, Notify2Str(r->Notify));
    field(out, level, "Number", r->Number);
    enumField(out, level, "Type", r->Type, BlockType2Str(r->Type));
    const int32_t t = r->Type;
    if (t == QLET_BLOCK_TYPE_OUTPUT) {
        // At level + 1 the nested record's opening line aligns with this block's own fields.
        printOutput(&r->Value.Output, level + 1, out);
    } else if (t == QLET_BLOCK_TYPE_INPUT_EVENT) {
        printInputEvent(&r->Value.InputEvent, level + 1, out);
    } else if (t >= QLET_BLOCK_TYPE_SCANNERPOS && t <= QLET_BLOCK_TYPE_SCANNERPOS2) {
        // The range test relies on the three scanner position constants having adjacent values;
        // any type numbered between the first and last would be printed as a position.
        printPos(&r->Value.ScanPos, level + 1, out);
    } else if ((t >= QLET_BLOCK_TYPE_DELAY && t <= QLET_BLOCK_TYPE_WAIT_NR4) ||
               (t >= QLET_BLOCK_TYPE_DELAY_NR5 && t <= QLET_BLOCK_TYPE_DELAY_NR7)) {
        // Reached through two ranges, DELAY to WAIT_NR4 and DELAY_NR5 to DELAY_NR7, so the wait
        // type also shows its value as a delay. A type that passes none of the tests gets no value
        // line.
        field(out, level, "Delay", r->Value.Delay);
    }
    tail(out, level);
}

// NumberOfBlocks must not exceed the entries really present in the pointer list, because the loop
// reads that many pointers.
void printAcqCtrl(const QLET_ACQCTRL* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_ACQCTRL", r);
    field(out, level, "NumberOfBlocks", r->NumberOfBlocks);
    enumField(out, level, "OutputSelection", r->OutputSelection, OutSel2Str(r->OutputSelection));
    indent(out, level + 1);
    // The address is printed even when null, which tells a missing list from one whose entries are
    // null. %p expects a void pointer, hence the cast.
    std::fprintf(out, "pBlockPointerList = %p\n", static_cast<const void*>(r->pBlockPointerList));
    if (r->pBlockPointerList) {
        for (uint32_t i = 0; i < r->NumberOfBlocks; ++i) {
            // Null entries are skipped without a line: a count of 4 with one null entry shows
            // NumberOfBlocks = 4 but three blocks.
            if (r->pBlockPointerList[i]) printBlock(r->pBlockPointerList[i], level + 1, out);
        }
    }
    tail(out, level);
}

// Prints the whole tree for one acquisition; a caller starting at the outermost record passes
// level 0.
void printAcqPar(const QLET_ACQUIS_PARA* r, int level, std::FILE* out) {
    out = stream(out);
    head(out, level, "QLET_ACQUIS_PARA", r);
    enumField(out, level, "AcquisMode", r->AcquisMode, AcqMode2Str(r->AcquisMode));
    enumField(out, level, "OnlineMode", r->OnlineMode, OnlineMode2Str(r->OnlineMode));
    // The control record is embedded, so its address needs no null check. Its whole block list
    // appears between OnlineMode and BinningMode.
    printAcqCtrl(&r->AcqCtrl, level + 1, out);
    enumField(out, level, "BinningMode", r->BinningMode, BinningMode2Str(r->BinningMode));
    field(out, level, "ExposureTicks", r->ExposureTicks);
    field(out, level, "DataSource", r->DataSource);
    field(out, level, "OverScan", r->OverScan);
    field(out, level, "Reduc8Bit", r->Reduc8Bit);
    field(out, level, "SoftwareGain", r->SoftwareGain);
    field(out, level, "SubSampX", r->SubSampX);
    field(out, level, "SubSampY", r->SubSampY);
    field(out, level, "BinningX", r->BinningX);
    field(out, level, "BinningY", r->BinningY);
    tail(out, level);
}
