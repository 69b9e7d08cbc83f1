// The acquisition-control blocks as the caller sees them (QLET_BLOCK) and as the camera carries them (the
// block features, the block masks and the delay features).
#include "quillet/api/CFeatureListe.h"

#include <algorithm>
#include <cstring>

namespace {

// Groups the types that may stand in for one another in the same block. setzblock compares these
// classes, so a DELAY_NR1 block may become DELAY_NR5 (both 3), while a change from delay to output
// (3 to 1) is refused.
int classOf(int type) {
    switch (type) {
    case QLET_BLOCK_TYPE_OUTPUT:
        return 1;
    case QLET_BLOCK_TYPE_INPUT_EVENT:
        return 2;
    case QLET_BLOCK_TYPE_DELAY:
    case QLET_BLOCK_TYPE_DELAY_NR1:
    case QLET_BLOCK_TYPE_DELAY_NR2:
    case QLET_BLOCK_TYPE_DELAY_NR3:
    case QLET_BLOCK_TYPE_DELAY_NR4:
    case QLET_BLOCK_TYPE_DELAY_NR5:
    case QLET_BLOCK_TYPE_DELAY_NR6:
    case QLET_BLOCK_TYPE_DELAY_NR7:
        return 3;
    case QLET_BLOCK_TYPE_FIX:
    case QLET_BLOCK_TYPE_WAIT_NR4:
    case QLET_BLOCK_TYPE_FIX_START:
    case QLET_BLOCK_TYPE_FIX_READOUT:
    case QLET_BLOCK_TYPE_FIX_ENDFRAME:
        return 0;
    case QLET_BLOCK_TYPE_SCANNERPOS:
    case QLET_BLOCK_TYPE_SCANNERPOS1:
    case QLET_BLOCK_TYPE_SCANNERPOS2:
        return 12;
    default:
        return type;
    }
}

const char* textOf(int type) {
    switch (type) {
    case 1:
        return "output";
    case 2:
        return "input";
    case 3:
        return "delay";
    case 4:
        return "delay1";
    case 5:
        return "delay2";
    case 6:
        return "delay3";
    case 7:
        return "delay4";
    case 15:
        return "delay5";
    case 16:
        return "delay6";
    case 17:
        return "";
    case 0:
        return "fixed";
    case 8:
        return "wait4";
    case 9:
        return "fix_start";
    case 10:
        return "fix_readout";
    case 11:
        return "fix_endframe";
    case 12:
        return "scanner";
    case 13:
        return "scanner1";
    case 14:
        return "scanner2";
    default:
        return "unknown";
    }
}

// The two masks, not the stored record, decide notify and status, so readers refresh both from
// here. The number must stay below 32 for the shift to be defined.
void maskBits(const CFrameFeatures& ff, unsigned number, QLET_BLOCK* b) {
    b->Notify = QLET_NOTIFY((ff.blockNotify >> number) & 1);
    b->Status = QLET_BLOCK_STATE((ff.blockActive >> number) & 1);
}

} // namespace

int block_delay_number(int type) {
    switch (type) {
    case QLET_BLOCK_TYPE_DELAY_NR1:
        return 1;
    case QLET_BLOCK_TYPE_DELAY_NR2:
        return 2;
    case QLET_BLOCK_TYPE_DELAY_NR3:
        return 3;
    case QLET_BLOCK_TYPE_DELAY_NR4:
        return 4;
    case QLET_BLOCK_TYPE_DELAY_NR5:
        return 5;
    case QLET_BLOCK_TYPE_DELAY_NR6:
        return 6;
    case QLET_BLOCK_TYPE_DELAY_NR7:
        return 7;
    default:
        return 0;
    }
}

// The low four bits give the kind, and the kind decides how the remaining bits are read. Delay
// values and scanner positions are not in this word; GetFrameFeatures fills them in afterwards
// from their own features.
QLET_BLOCK decode_block_feature(int number, uint32_t value) {
    QLET_BLOCK b{};
    b.Number = number;
    // For delays and scanner positions this byte is the id of the feature holding the value:
    // 0x3602 is kind 2 naming 0x36, the low half of delay1, hence DELAY_NR1. An id not listed for
    // the kind falls back to the plain type.
    const uint32_t named = (value >> 8) & 0xFF;
    switch (value & 0xF) {
    case 0:
        b.Type = QLET_BLOCK_TYPE_INPUT_EVENT;
        // Two three-bit pins lie side by side above the kind: 0x1A0 gives BackIn1 = 2 and BackIn2
        // = 3.
        b.Value.InputEvent.BackIn1 = QLET_WATCH_PIN((value >> 4) & 7);
        b.Value.InputEvent.BackIn2 = QLET_WATCH_PIN((value >> 7) & 7);
        break;
    case 1:
        b.Type = QLET_BLOCK_TYPE_OUTPUT;
        b.Value.Output.BackOut1 = QLET_PIN_VALUE((value >> 4) & 3);
        b.Value.Output.BackOut2 = QLET_PIN_VALUE((value >> 6) & 3);
        b.Value.Output.LC_Shutter = QLET_PIN_VALUE((value >> 8) & 3);
        break;
    case 2:
        b.Type = named == 0x36   ? QLET_BLOCK_TYPE_DELAY_NR1
                 : named == 0x30 ? QLET_BLOCK_TYPE_DELAY_NR2
                 : named == 0x38 ? QLET_BLOCK_TYPE_DELAY_NR3
                 : named == 0x3C ? QLET_BLOCK_TYPE_DELAY_NR5
                 : named == 0x2A ? QLET_BLOCK_TYPE_DELAY_NR7
                                 : QLET_BLOCK_TYPE_DELAY;
        break;
    case 4:
        b.Type = named == 0x3A   ? QLET_BLOCK_TYPE_DELAY_NR4
                 : named == 0x3C ? QLET_BLOCK_TYPE_DELAY_NR5
                 : named == 0x3E ? QLET_BLOCK_TYPE_DELAY_NR6
                                 : QLET_BLOCK_TYPE_DELAY;
        break;
    case 5:
        b.Type = QLET_BLOCK_TYPE_WAIT_NR4;
        break;
    case 6:
        b.Type = named == 0x32   ? QLET_BLOCK_TYPE_SCANNERPOS1
                 : named == 0x2E ? QLET_BLOCK_TYPE_SCANNERPOS2
                                 : QLET_BLOCK_TYPE_SCANNERPOS;
        break;
    case 3: {
        const uint32_t phase = (value >> 4) & 0xF;
        b.Type = phase == 0   ? QLET_BLOCK_TYPE_FIX_START
                 : phase == 1 ? QLET_BLOCK_TYPE_FIX_READOUT
                 : phase == 2 ? QLET_BLOCK_TYPE_FIX_ENDFRAME
                              : QLET_BLOCK_TYPE_FIX;
        break;
    }
    default:
        b.Type = QLET_BLOCK_TYPE_FIX;
        break;
    }
    return b;
}

// Packs the pin values and leaves the kind bits at 0. When SetFrameFeatures0 encodes a block,
// clamp_feature then raises the kind, and the named id, to the camera's minimum wherever the mask
// covers those bits.
uint32_t encode_block_feature(const QLET_BLOCK& b) {
    switch (b.Type) {
    case QLET_BLOCK_TYPE_INPUT_EVENT:
        return (uint32_t(b.Value.InputEvent.BackIn1) & 7) << 4 | (uint32_t(b.Value.InputEvent.BackIn2) & 7) << 7;
    case QLET_BLOCK_TYPE_OUTPUT:
        return (uint32_t(b.Value.Output.BackOut1) & 3) << 4 | (uint32_t(b.Value.Output.BackOut2) & 3) << 6 |
               (uint32_t(b.Value.Output.LC_Shutter) & 3) << 8;
    default:
        return 0;
    }
}

void CFrameFeatures::loeschen() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Block number 0 is valid, so "no block" has to be -1. Left at 0, these entries would make
    // setzblock treat block 0 as the source of the seven delays and of both scanner positions.
    std::fill(std::begin(delayBlock), std::end(delayBlock), -1);
    std::fill(std::begin(scanBlock), std::end(scanBlock), -1);
}

// Takes the numbers that block_delay_number returns, 1 to 7; number 2 is the exposure. Any other
// number gives null, so callers check the range before they dereference.
uint32_t* CFrameFeatures::delayField(int number) {
    switch (number) {
    case 1:
        return &delay1;
    case 2:
        return &exposure;
    case 3:
        return &delay3;
    case 4:
        return &delay4;
    case 5:
        return &delay5;
    case 6:
        return &delay6;
    case 7:
        return &delay7;
    default:
        return nullptr;
    }
}

QLET_BLOCK* CFrameFeatures::findBlock(int number) {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[i].Number == number)
            return &blocks[i];
    }
    return nullptr;
}

const QLET_BLOCK* CFrameFeatures::findBlock(int number) const {
    return const_cast<CFrameFeatures*>(this)->findBlock(number);
}

// Updates the mask bits, the block record and the field behind the block together, because
// encode_feature reads the masks and delay fields directly and would not see a change made to the
// record alone.
int CFrameFeatures::setzblock(const QLET_BLOCK* block) {
    if (block == nullptr)
        return 1;
    // A record without blocks, such as one just cleared, accepts the call and stays unchanged.
    if (blockCount == 0)
        return 0;
    // The number indexes 32-bit masks and the block table.
    if (block->Number < 0 || block->Number >= kMaxBlocks)
        return 1;
    const int number = block->Number;
    const uint32_t bit = 1u << number;
    blockNotify = block->Notify == QLET_NOTIFY_ON ? blockNotify | bit : blockNotify & ~bit;
    blockActive = block->Status == QLET_BLOCK_ACTIVE ? blockActive | bit : blockActive & ~bit;
    // For a fixed block the notify and status bits are the whole change; its stored record is left
    // as it is.
    if (block->Type == QLET_BLOCK_TYPE_FIX)
        return 0;
    QLET_BLOCK* record = findBlock(number);
    if (record != nullptr && record->Type != block->Type && classOf(record->Type) != classOf(block->Type))
        return 1;
    if (record == nullptr) {
        if (blockCount == kMaxBlocks)
            return 1;
        record = &blocks[blockCount++];
    }
    *record = *block;
    // delayBlock was filled by GetFrameFeatures and tells which block feeds which delay. If block
    // 5 feeds delay 2, its value lands in the exposure field.
    for (int d = 1; d <= 7; ++d) {
        if (delayBlock[d] == number)
            *delayField(d) = uint32_t(block->Value.Delay);
    }
    const uint32_t first = uint32_t(block->Value.Delay);
    // A scanner position travels as two signed 16-bit halves, x in the low one: 0x0002FFFF gives x
    // = -1 and y = 2.
    if (scanBlock[1] == number) {
        currentPositionX = int16_t(uint16_t(first));
        currentPositionY = int16_t(uint16_t(first >> 16));
    }
    if (scanBlock[2] == number) {
        nextPositionX = int16_t(uint16_t(first));
        nextPositionY = int16_t(uint16_t(first >> 16));
    }
    if (number == 20 && block->Notify == QLET_NOTIFY_ON)
        control18Bit3 = 1;
    return 0;
}

// Returns 1 when the block has no record, yet for numbers below 31 Notify and Status are still
// filled from the masks. Bit 31 is left out because blockActive keeps the output selection there.
int CFrameFeatures::leseblock(unsigned number, QLET_BLOCK* block) const {
    if (block == nullptr)
        return 1;
    const QLET_BLOCK* record = number < unsigned(kMaxBlocks) ? findBlock(int(number)) : nullptr;
    if (record != nullptr)
        *block = *record;
    if (number < 31)
        maskBits(*this, number, block);
    return record != nullptr ? 0 : 1;
}

// NumberOfBlocks is the caller's room on entry and the number of blocks copied on return. Blocks
// come out in rising number order; with room for 2 and 3 blocks present, two are copied and the
// result is 1.
int CFrameFeatures::GetAcqControl(QLET_ACQCTRL* ctrl) const {
    if (ctrl == nullptr)
        return 2;
    const uint32_t room = ctrl->pBlockPointerList == nullptr ? 0 : ctrl->NumberOfBlocks;
    uint32_t copied = 0;
    int result = 0;
    for (unsigned n = 0; n < 31; ++n) {
        const QLET_BLOCK* record = n < unsigned(kMaxBlocks) ? findBlock(int(n)) : nullptr;
        if (record == nullptr)
            continue;
        // Tested after a further block has been found, so a list that fits exactly still returns
        // 0.
        if (copied == room) {
            result = 1;
            break;
        }
        QLET_BLOCK* out = ctrl->pBlockPointerList[copied];
        if (out == nullptr) {
            result = 1;
            break;
        }
        *out = *record;
        maskBits(*this, n, out);
        ++copied;
    }
    ctrl->NumberOfBlocks = copied;
    ctrl->OutputSelection = QLET_OUTPUT_SELECTION(blockActive >> 31);
    return result;
}

void CFrameFeatures::getaktpos(int* x, int* y, int* set) const {
    if (x != nullptr)
        *x = currentPositionX;
    if (y != nullptr)
        *y = currentPositionY;
    // Without a bound block the entry is -1, and shifting by it would be undefined, so the flag is
    // reported as 0.
    if (set != nullptr)
        *set = scanBlock[1] >= 0 ? int((blockActive >> scanBlock[1]) & 1) : 0;
}

void CFrameFeatures::getnextpos(int* x, int* y, int* set) const {
    if (x != nullptr)
        *x = nextPositionX;
    if (y != nullptr)
        *y = nextPositionY;
    if (set != nullptr)
        *set = scanBlock[2] >= 0 ? int((blockActive >> scanBlock[2]) & 1) : 0;
}

int CFrameFeatures::standardblock(int type, const char** text) {
    if (text != nullptr)
        *text = textOf(type);
    return classOf(type);
}

// Returns true when blocks were left behind: 5 source blocks with max 3 copy 3 and give true.
// Blocks are copied into the storage that the target's pointers already name; the pointers
// themselves stay. The first null pointer on either side ends the copy.
bool copy_acqctrl(const QLET_ACQCTRL* src, int max, QLET_ACQCTRL* dst) {
    if (src == nullptr || dst == nullptr)
        return false;
    dst->OutputSelection = src->OutputSelection;
    const uint32_t room = max < 0 ? 0 : uint32_t(max);
    const uint32_t n = std::min(src->NumberOfBlocks, room);
    uint32_t copied = 0;
    if (src->pBlockPointerList != nullptr && dst->pBlockPointerList != nullptr) {
        for (; copied < n; ++copied) {
            if (src->pBlockPointerList[copied] == nullptr || dst->pBlockPointerList[copied] == nullptr)
                break;
            *dst->pBlockPointerList[copied] = *src->pBlockPointerList[copied];
        }
    }
    dst->NumberOfBlocks = copied;
    return src->NumberOfBlocks > copied;
}

CAcqCtrl::CAcqCtrl() {
    for (int i = 0; i < kMaxBlocks; ++i)
        pointers_[i] = &blocks_[i];
    // Starts as the room available, which is how GetAcqControl reads it, and becomes a count of
    // blocks once that call has written to it.
    ctrl_.NumberOfBlocks = kMaxBlocks;
    ctrl_.OutputSelection = 0;
    ctrl_.pBlockPointerList = pointers_;
}
