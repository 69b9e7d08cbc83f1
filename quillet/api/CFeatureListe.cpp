/*
 * Translates between the camera's numbered 16-bit features and the CFrameFeatures record, and
 * keeps values within the limits the camera reports. GetAllFeatures comes first: it loads the ids,
 * limits and masks, and reading or writing a frame fails while that table is empty.
 * GetFrameFeatures then decodes a frame's row into a record, setz_acqparam fills the record from
 * acquisition parameters, SetFrameFeatures0 encodes, clamps and collects the differences, and
 * SetFrameFeatures sends them. Rows are cached in values under the valid flags, so a reset is
 * needed before the camera is asked again.
 */
#include "quillet/api/CFeatureListe.h"

#include "quillet/api/CZuordnung.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kInquiryMinimum = 0x01;
constexpr uint32_t kInquiryMaximum = 0x02;
constexpr uint32_t kInquiryMask = 0x03;
constexpr uint32_t kInquiryIds = 0x0B;
constexpr uint32_t kInquiryModes = 0x10;
// Entries per request when limits are read; 77 ids go out as 44 and then 33.
constexpr int kInquiryChunk = 44;
// Entries per request when frame values are read or written; 77 values take seven requests.
constexpr int kValueChunk = 11;
constexpr int kNotConnected = 13;

// Puts the code in the top byte of the frame word, where QueryFrame and ConfigureFrame put a plain
// frame type: 0x0B becomes 0x0B000000.
uint32_t inquiryWord(uint32_t code) {
    return code << 24;
}

// Ids in the order lists are built.
const uint8_t kKnownIds[] = {
    0x00, 0x01, 0x34, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x18, 0x30, 0x31, 0x2E, 0x2F, 0x32, 0x33, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x2C, 0x2D, 0x2A, 0x2B, 0x3C, 0x3D, 0x3E, 0x3F, 0x1A, 0x1B, 0x1C, 0x1D, 0x20, 0x21,
    0x22, 0x23, 0x05, 0x07, 0x06, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
    0x4D, 0x35, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64,
};
static_assert(sizeof kKnownIds == 77, "77 known ids");

// One bit group of a feature and the record field it fills (shifted by `shift` inside the field).
struct FieldRow {
    uint8_t id;
    uint32_t mask;
    uint32_t CFrameFeatures::*field;
    // Non-zero where a 32-bit field is spread over two features: 0x31 carries bits 16 to 31 of the
    // exposure and 0x30 bits 0 to 15.
    uint8_t shift;
};

using F = CFrameFeatures;
// Used in both directions, by decode_feature and encode_feature. An id may have several rows,
// whose masks must not overlap. A bit with no row is ignored when decoding and comes out as 0 when
// encoding.
const FieldRow kFields[] = {
    {0x00, 0x0001, &F::overScan, 0},
    {0x00, 0x0002, &F::frameFlagB, 0},
    {0x00, 0x0004, &F::bit2, 0},
    {0x00, 0x0018, &F::dataSource, 0},
    {0x00, 0x0060, &F::pixelMode, 0},
    {0x00, 0x0100, &F::fullDepth, 0},
    {0x00, 0x0200, &F::frameFlagD, 0},
    {0x00, 0x0400, &F::frameFlagA, 0},
    {0x00, 0x0800, &F::softwareGain, 0},
    {0x00, 0x1000, &F::bit12, 0},
    {0x00, 0x2000, &F::transferMode, 0},
    {0x00, 0xC000, &F::depthCode, 0},
    {0x01, 0x0001, &F::subSampXOn, 0},
    {0x01, 0x000E, &F::subSampXFactor, 0},
    {0x01, 0x0010, &F::subSampYOn, 0},
    {0x01, 0x00E0, &F::subSampYFactor, 0},
    {0x01, 0x0F00, &F::binningY, 0},
    {0x01, 0xF000, &F::binningX, 0},
    {0x02, 0x000F, &F::control02Low, 0},
    {0x02, 0x0100, &F::frameByteC, 0},
    {0x02, 0x0600, &F::smear, 0},
    {0x02, 0x1000, &F::antiMoire, 0},
    {0x02, 0x2000, &F::control02Bit13, 0},
    {0x02, 0x4000, &F::control02Bit14, 0},
    {0x02, 0x8000, &F::featureValueF, 0},
    {0x03, 0x0007, &F::control03Low, 0},
    {0x03, 0x0008, &F::lineWordBit15, 0},
    {0x03, 0x00F0, &F::lineWordLow, 0},
    {0x03, 0x0F00, &F::lineWordMid, 0},
    {0x04, 0x0003, &F::path, 0},
    {0x05, 0xFFFF, &F::gain, 0},
    {0x06, 0x0003, &F::format, 0},
    {0x07, 0xFFFF, &F::offset, 0},
    {0x10, 0x0001, &F::highSpeed, 0},
    {0x10, 0x0002, &F::halfLineBit1, 0},
    {0x10, 0x0004, &F::halfLineBit2, 0},
    {0x10, 0x0018, &F::modeSelect, 0},
    {0x10, 0x00E0, &F::sequencePosition, 0},
    {0x10, 0x0700, &F::timingMode, 0},
    {0x11, 0x0001, &F::control11, 0},
    {0x12, 0x0001, &F::highSpeedWindow, 0},
    {0x12, 0x0002, &F::format4, 0},
    {0x12, 0x0004, &F::format5, 0},
    {0x18, 0x0001, &F::control18Bit0, 0},
    {0x18, 0x0002, &F::control18Bit1, 0},
    {0x18, 0x0004, &F::control18Bit2, 0},
    {0x18, 0x0008, &F::control18Bit3, 0},
    {0x18, 0x0020, &F::control18Bit5, 0},
    {0x1A, 0xFFFF, &F::blockNotify, 0},
    {0x1B, 0xFFFF, &F::blockNotify, 16},
    {0x1C, 0xFFFF, &F::blockActive, 0},
    {0x1D, 0xFFFF, &F::blockActive, 16},
    {0x2A, 0xFFFF, &F::delay7, 0},
    {0x2B, 0xFFFF, &F::delay7, 16},
    {0x2C, 0xFFFF, &F::ownerCaptureDelay, 0},
    {0x2D, 0xFFFF, &F::ownerCaptureDelay, 16},
    {0x30, 0xFFFF, &F::exposure, 0},
    {0x31, 0xFFFF, &F::exposure, 16},
    {0x34, 0xFFFF, &F::lineMode, 0},
    {0x35, 0xFFFF, &F::extraValue35, 0},
    {0x36, 0xFFFF, &F::delay1, 0},
    {0x37, 0xFFFF, &F::delay1, 16},
    {0x38, 0xFFFF, &F::delay3, 0},
    {0x39, 0xFFFF, &F::delay3, 16},
    {0x3A, 0xFFFF, &F::delay4, 0},
    {0x3B, 0xFFFF, &F::delay4, 16},
    {0x3C, 0xFFFF, &F::delay5, 0},
    {0x3D, 0xFFFF, &F::delay5, 16},
    {0x3E, 0xFFFF, &F::delay6, 0},
    {0x3F, 0xFFFF, &F::delay6, 16},
    {0x4C, 0xFFFF, &F::skipX, 0},
    {0x4D, 0xFFFF, &F::skipY, 0},
};

// The zero test is needed because __builtin_ctz is undefined for 0.
int lowBit(uint32_t m) {
    return m == 0 ? 0 : __builtin_ctz(m);
}

// Ids 0x40 to 0x4B are three windows of four words in the order x start, x end, y start, y end;
// 0x46 is k = 6 and therefore window2[2], its y start.
uint32_t* windowField(unsigned id, CFrameFeatures* ff) {
    if (id < 0x40 || id > 0x4B)
        return nullptr;
    const unsigned k = id - 0x40;
    uint32_t* w = k < 4 ? ff->window1 : k < 8 ? ff->window2 : ff->window3;
    return &w[k % 4];
}

int32_t* positionField(unsigned id, CFrameFeatures* ff) {
    switch (id) {
    case 0x2E:
        return &ff->nextPositionX;
    case 0x2F:
        return &ff->nextPositionY;
    case 0x32:
        return &ff->currentPositionX;
    case 0x33:
        return &ff->currentPositionY;
    default:
        return nullptr;
    }
}

// Bit groups of the bit-group features; the block features take theirs from the class code.
struct Groups {
    // Points into static tables, so the struct can be returned and copied without owning anything.
    const uint32_t* g;
    int n;
};

// Gives the bit groups that clamp_feature limits one by one. A count of 0 means that the feature
// is a single number and is compared as a whole.
Groups groupsOf(unsigned id, uint32_t minimum) {
    static const uint32_t g00[] = {0x1, 0x4, 0x18, 0xE0, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0xC000};
    static const uint32_t g01[] = {0x1, 0x6, 0x10, 0x60, 0xF000, 0xF00};
    static const uint32_t g02[] = {0x1, 0xE, 0x100, 0x600, 0x1000, 0x2000, 0x4000, 0x8000};
    static const uint32_t g03[] = {0x7, 0x8, 0xF0, 0xF00};
    static const uint32_t g04[] = {0x3};
    static const uint32_t g10[] = {0x1, 0x2, 0x4, 0x18, 0xE0, 0x700};
    static const uint32_t g11[] = {0x1};
    static const uint32_t g12[] = {0x1, 0x2, 0x4};
    static const uint32_t g18[] = {0x1, 0x2, 0x4, 0x8, 0x20};
    static const uint32_t g1A[] = {1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
                                   1u << 8,  1u << 9,  1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15};
    static const uint32_t g1B[] = {1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4, 1u << 15};
    static const uint32_t g4C[] = {0xFF, 0xFF0, 0xFF00, 0xFF000};
    static const uint32_t gc0[] = {0xF, 0x70, 0x380};
    static const uint32_t gc1[] = {0xF, 0x30, 0xC0, 0x300};
    static const uint32_t gc2[] = {0xF, 0xF0, 0xFF00};
    static const uint32_t gc3[] = {0xF, 0xF0};
    static const uint32_t gc5[] = {0xF, 0xFF00};
#define GROUPS(a) Groups{a, int(sizeof a / sizeof a[0])}
    switch (id) {
    case 0x00:
        return GROUPS(g00);
    case 0x01:
        return GROUPS(g01);
    case 0x02:
        return GROUPS(g02);
    case 0x03:
        return GROUPS(g03);
    case 0x04:
    case 0x06:
        return GROUPS(g04);
    case 0x10:
        return GROUPS(g10);
    case 0x11:
        return GROUPS(g11);
    case 0x12:
        return GROUPS(g12);
    case 0x18:
        return GROUPS(g18);
    case 0x1A:
    case 0x1C:
        return GROUPS(g1A);
    case 0x1B:
    case 0x1D:
        return GROUPS(g1B);
    case 0x4C:
    case 0x4D:
        return GROUPS(g4C);
    default:
        break;
    }
    // What a block feature's bits mean depends on its kind, which sits in the low four bits. The
    // kind is taken from the camera's minimum, since encode_block_feature leaves those bits 0 in
    // the value being checked.
    if (CFeatureListe::blocknummer(id) >= 0) {
        switch (minimum & 0xF) {
        case 0:
            return GROUPS(gc0);
        case 1:
            return GROUPS(gc1);
        case 2:
        case 4:
        case 6:
            return GROUPS(gc2);
        case 3:
            return GROUPS(gc3);
        case 5:
            return GROUPS(gc5);
        default:
            return GROUPS(gc3);
        }
    }
#undef GROUPS
    return Groups{nullptr, 0};
}

bool isPosition(unsigned id) {
    return id == 0x2E || id == 0x2F || id == 0x32 || id == 0x33;
}

bool inModes(int mode, std::initializer_list<int> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

} // namespace

// ---- CFeatures

CFeatures& CFeatures::operator=(const CFeatures& other) {
    if (this != &other) {
        storage_ = other.storage_;
        capacity_ = other.capacity_;
        // list_ points into the object's own storage, so it has to be aimed at the new copy; a
        // copied pointer would still refer to the other object's buffer.
        list_ = reinterpret_cast<Vexil_FRAME_FEATURES*>(storage_.data());
    }
    return *this;
}

void CFeatures::speicher(int n) {
    n = std::max(n, 0);
    // 8 header bytes and 8 bytes per entry, at least one entry's room.
    storage_.assign(size_t(std::max(n, 1)) + 1, 0);
    list_ = reinterpret_cast<Vexil_FRAME_FEATURES*>(storage_.data());
    // The count is n even when it is 0, while the capacity is at least 1, so that append can grow
    // the list by doubling.
    list_->count = n;
    capacity_ = std::max(n, 1);
}

// Cuts out a part and keeps the frame word. The range is clamped to what the source has: first 44
// and n 44 of 77 entries give 33.
void CFeatures::getteil(const CFeatures& source, int first, int n) {
    const int have = source.count();
    first = std::clamp(first, 0, have);
    n = std::clamp(n, 0, have - first);
    const uint32_t frame = source.list_->frame;
    // Copied out before speicher replaces the buffer, so the source may be this same object.
    std::vector<Vexil_FEATURE> part(source.list_->entry + first, source.list_->entry + first + n);
    speicher(n);
    list_->frame = frame;
    std::copy(part.begin(), part.end(), list_->entry);
}

void CFeatures::append(uint32_t id, uint32_t value) {
    if (count() == capacity_) {
        CFeatures bigger;
        bigger.speicher(capacity_ * 2);
        bigger.list_->frame = list_->frame;
        std::copy(list_->entry, list_->entry + count(), bigger.list_->entry);
        // speicher set the count to the full new capacity; it has to go back to the entries really
        // present, or the new one would land behind zeroed entries.
        bigger.list_->count = count();
        *this = bigger;
    }
    list_->entry[count()] = Vexil_FEATURE{id, value};
    ++list_->count;
}

// ---- field table

void decode_feature(unsigned id, uint32_t value, CFrameFeatures* ff) {
    // A feature carries 16 bits. Wider fields are put together from several ids, so decoding one
    // id must leave the bits of the others alone.
    value &= 0xFFFF;
    if (uint32_t* w = windowField(id, ff)) {
        *w = value;
        return;
    }
    if (int32_t* p = positionField(id, ff)) {
        *p = int16_t(uint16_t(value));
        return;
    }
    if (id >= 0x20 && id <= 0x23) {
        // The 64-bit parameter arrives in four parts, lowest first: 0x21 fills bits 16 to 31.
        const int shift = int(id - 0x20) * 16;
        ff->transferParam = (ff->transferParam & ~(uint64_t(0xFFFF) << shift)) | (uint64_t(value) << shift);
        return;
    }
    for (const FieldRow& r : kFields) {
        if (r.id != id)
            continue;
        // Moves the group down to bit 0, then replaces just its own bits of the field. For id
        // 0x01, 0x0300 under mask 0x0F00 gives binningY = 3; for id 0x31, the value 1 sets bit 16
        // of the exposure and keeps the low half.
        const uint32_t part = (value & r.mask) >> lowBit(r.mask);
        const uint32_t width = r.mask >> lowBit(r.mask);
        ff->*r.field = (ff->*r.field & ~(width << r.shift)) | (part << r.shift);
    }
}

uint32_t encode_feature(unsigned id, const CFrameFeatures& ff) {
    // The field helpers take a mutable record because decoding writes through them; here their
    // pointers are merely read.
    auto& rec = const_cast<CFrameFeatures&>(ff);
    if (const uint32_t* w = windowField(id, &rec))
        return *w & 0xFFFF;
    if (const int32_t* p = positionField(id, &rec))
        return uint16_t(*p);
    if (id >= 0x20 && id <= 0x23)
        return uint32_t(ff.transferParam >> (int(id - 0x20) * 16)) & 0xFFFF;
    // Block features are rebuilt from the block records rather than from the field table; a block
    // without a record encodes as 0.
    const int block = CFeatureListe::blocknummer(id);
    if (block >= 0) {
        const QLET_BLOCK* b = ff.findBlock(block);
        return b == nullptr ? 0 : encode_block_feature(*b);
    }
    uint32_t value = 0;
    for (const FieldRow& r : kFields) {
        if (r.id != id)
            continue;
        const uint32_t width = r.mask >> lowBit(r.mask);
        // The width mask keeps an oversized field value from spilling into the neighbouring group:
        // a binningX of 17 is sent as 1.
        value |= ((ff.*r.field >> r.shift) & width) << lowBit(r.mask);
    }
    return value;
}

// Brings a value within the camera's limits in one of three ways: as a signed position, as one
// unsigned number, or group by group. In the last case a plain comparison would let the high
// groups decide for the low ones.
uint32_t clamp_feature(unsigned id, uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t mask) {
    if (isPosition(id)) {
        // Positions are signed, so 0xFFFF has to count as -1 and not as 65535. Crossed limits give
        // the lower one, since std::clamp requires lo <= hi.
        const int v = int16_t(uint16_t(value));
        const int lo = int16_t(uint16_t(minimum));
        const int hi = int16_t(uint16_t(maximum));
        return uint16_t(lo <= hi ? std::clamp(v, lo, hi) : lo);
    }
    const Groups groups = groupsOf(id, minimum);
    if (groups.n == 0) {
        if (value < minimum)
            return minimum;
        // A maximum below the minimum is treated as no upper limit.
        return value > maximum && maximum >= minimum ? maximum : value;
    }
    // Bits outside the mask are dropped first. Example for id 0x01 with mask 0xFF00, minimum
    // 0x1100 and maximum 0x4400: 0x0800 has 0 in the top group, raised to 1, and 8 in the next,
    // lowered to 4, giving 0x1400. Compared as one number it would have become 0x1100.
    value &= mask;
    for (int i = 0; i < groups.n; ++i) {
        const uint32_t g = groups.g[i];
        if ((g & mask) == 0)
            continue;
        const uint32_t lo = minimum & g;
        const uint32_t hi = maximum & g;
        uint32_t v = value & g;
        if (v < lo)
            v = lo;
        else if (v > hi && hi >= lo)
            v = hi;
        value = (value & ~g) | v;
    }
    return value;
}

// ---- CFeatureListe

CFeatureListe::CFeatureListe() {
    std::memset(ids, 0, sizeof ids);
    std::memset(mask, 0, sizeof mask);
    std::memset(minimum, 0, sizeof minimum);
    std::memset(maximum, 0, sizeof maximum);
    std::memset(values, 0, sizeof values);
    std::memset(pending, 0, sizeof pending);
    reset_all();
}

// Drops the cached row, so the next readRow of this type asks the camera again. A type out of
// range is ignored.
void CFeatureListe::reset(unsigned type) {
    if (type < unsigned(kFeatureFrameTypes))
        valid[type] = 0;
}

void CFeatureListe::reset_all() {
    std::fill(std::begin(valid), std::end(valid), 0);
}

// Returns the position shared by ids, minimum, maximum, mask and the value rows, or -1 for an id
// the camera did not list.
int CFeatureListe::getindex(unsigned id) const {
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id)
            return i;
    }
    return -1;
}

// Here which is 0 for the minimum, 1 for the maximum and anything else for the mask. On a result
// of 1 nothing is written.
int CFeatureListe::getwert(unsigned id, int which, uint32_t* value) const {
    const int i = getindex(id);
    if (i < 0 || value == nullptr)
        return 1;
    *value = which == 0 ? minimum[i] : which == 1 ? maximum[i] : mask[i];
    return 0;
}

// Clamps in place; a value whose id the camera does not list is left as it was.
void CFeatureListe::testfeature(unsigned id, uint32_t* value) const {
    const int i = getindex(id);
    if (i < 0 || value == nullptr)
        return;
    *value = clamp_feature(id, *value, minimum[i], maximum[i], mask[i]);
}

// Returns the camera's ids in the order of kKnownIds, which fixes the order in which blocks are
// recorded and changes are sent. Ids the camera reports outside that table are read into the rows
// but neither decoded nor written.
std::vector<unsigned> CFeatureListe::knownIds() const {
    std::vector<unsigned> out;
    for (uint8_t id : kKnownIds) {
        if (int(out.size()) == kMaxFeatures)
            break;
        if (getindex(id) >= 0)
            out.push_back(id);
    }
    return out;
}

// Writes the answers over the entries of the list passed in. The inquiry code must already be in
// its frame word, because getteil copies that word into each part.
int CFeatureListe::QueryFrameMinMaxMask(CFeatures& list) {
    const int total = list.count();
    int result = 0;
    int done = 0;
    while (done < total) {
        CFeatures part;
        part.getteil(list, done, kInquiryChunk);
        const int sent = part.count();
        result = vexilink_status(Vexil_QueryFrame(guid, part.list()));
        if (result != 0)
            return result;
        // The camera may answer fewer entries than were sent; the next part then starts after the
        // last answered one. The clamp keeps a larger count from reading past the part's buffer.
        const int answered = std::clamp(part.count(), 0, sent);
        // An empty answer ends the loop with result 0, and the remaining entries keep what the
        // caller put there.
        if (answered == 0)
            break;
        std::copy(part.list()->entry, part.list()->entry + answered, list.list()->entry + done);
        done += answered;
    }
    return result;
}

int CFeatureListe::QueryFrame(unsigned type, CFeatures& list) {
    const int total = list.count();
    // Set before the loop, since each part takes its frame word from the list.
    list.list()->frame = type;
    int done = 0;
    while (done < total) {
        CFeatures part;
        part.getteil(list, done, kValueChunk);
        const int sent = part.count();
        const int result = vexilink_status(Vexil_QueryFrame(guid, part.list()));
        if (result != 0)
            return result;
        const int answered = std::clamp(part.count(), 0, sent);
        // A camera that answers nothing would keep the loop going forever.
        if (answered == 0)
            return 1;
        std::copy(part.list()->entry, part.list()->entry + answered, list.list()->entry + done);
        done += answered;
    }
    return 0;
}

// Sends the changes in parts of 11, and the mode marks the last one: 25 entries go as 11 and 11
// with configModes[1] and 3 with configModes[2]. An error stops at once, when earlier parts have
// already been sent.
int CFeatureListe::ConfigureFrame(unsigned type, const CFeatures& list) {
    const int total = list.count();
    for (int done = 0; done < total; done += kValueChunk) {
        CFeatures part;
        part.getteil(list, done, kValueChunk);
        part.list()->frame = type;
        const bool last = done + kValueChunk >= total;
        const int result =
            vexilink_status(Vexil_ConfigureFrameEx(guid, part.list(), last ? configModes[2] : configModes[1]));
        if (result != 0)
            return result;
    }
    return 0;
}

int CFeatureListe::GetAllFeatures(uint64_t newGuid) {
    reset_all();
    // Stays 0 until the limits are in, so after a failure here GetFrameFeatures and
    // SetFrameFeatures0 report the not-connected error instead of working with a half-filled
    // table.
    count = 0;
    guid = newGuid;
    CFeatures list;
    list.speicher(kMaxFeatures);
    list.list()->frame = inquiryWord(kInquiryIds);
    int result = vexilink_status(Vexil_QueryFrame(guid, list.list()));
    if (result != 0)
        return result;
    // The camera's count sizes every later read: never beyond the table nor beyond what it answered.
    const int answered = std::clamp(list.count(), 0, kMaxFeatures);
    // The first entry does double duty: its id is the first feature and its value is the number of
    // features. A stated 50 with 40 entries answered gives 40.
    const int n = int(std::min<uint32_t>(list[0].value, uint32_t(answered)));
    for (int i = 0; i < n; ++i)
        ids[i] = list[i].id;
    CFeatures query;
    query.speicher(n);
    for (uint32_t code : {kInquiryMinimum, kInquiryMaximum, kInquiryMask}) {
        // Refilled for each of the three inquiries, because the answers overwrite the entries.
        for (int i = 0; i < n; ++i)
            query[i] = Vexil_FEATURE{ids[i], 0};
        query.list()->frame = inquiryWord(code);
        if (n > 0) {
            result = QueryFrameMinMaxMask(query);
            if (result != 0)
                return result;
        }
        uint32_t* target = code == kInquiryMinimum ? minimum : code == kInquiryMaximum ? maximum : mask;
        for (int i = 0; i < n; ++i)
            target[i] = query[i].value;
    }
    count = n;
    // Decoding the masks as if they were values gives a record whose non-zero fields are those the
    // camera lets one set. GetFrameFeatures takes the announced blocks from it.
    maskRecord.loeschen();
    for (int i = 0; i < n; ++i)
        decode_feature(ids[i], mask[i], &maskRecord);
    uint32_t halfMask = 0;
    // Bit 1 of feature 0x10 must be settable for the half-line setting that setz_acqparam chooses
    // from this flag.
    halfModeAvailable = getmask(0x10, &halfMask) == 0 && (halfMask & 2) != 0 ? 1 : 0;
    CFeatures modes;
    modes.speicher(3);
    modes.list()->frame = inquiryWord(kInquiryModes);
    // A camera that refuses this inquiry is still usable, so the failure is not returned. Modes
    // that are not answered keep the values they had. As with the ids, the first entry's value is
    // the number of entries.
    if (vexilink_status(Vexil_QueryFrame(guid, modes.list())) == 0) {
        const uint32_t answeredModes = std::min<uint32_t>(modes[0].value, 3);
        if (answeredModes >= 1)
            configModes[0] = int(modes[0].id);
        if (answeredModes >= 2)
            configModes[1] = int(modes[1].id);
        if (answeredModes >= 3)
            configModes[2] = int(modes[2].id);
    }
    return 0;
}

// Loads a frame type's values unless they are already cached. The type indexes the arrays
// unchecked here; both callers test it first.
int CFeatureListe::readRow(unsigned type) {
    if (valid[type] != 0)
        return 0;
    CFeatures list;
    list.speicher(count);
    for (int i = 0; i < count; ++i)
        list[i] = Vexil_FEATURE{ids[i], 0};
    const int result = QueryFrame(type, list);
    if (result != 0)
        return result;
    for (int i = 0; i < count; ++i)
        values[type][i] = list[i].value;
    // Set after the whole row has been stored, so a failed read leaves the row invalid and the
    // next call tries again.
    valid[type] = 1;
    return 0;
}

// Works in three passes: decode the features, add the blocks known from the masks alone, then join
// blocks to their values. Bad arguments give 2, and an empty feature table gives the translated
// not-connected status. The record is cleared before the camera is read, so after a read error it
// is empty.
int CFeatureListe::GetFrameFeatures(unsigned type, CFrameFeatures* ff) {
    if (type >= unsigned(kFeatureFrameTypes) || ff == nullptr)
        return 2;
    if (count == 0)
        return vexilink_status(kNotConnected);
    ff->loeschen();
    const std::vector<unsigned> known = knownIds();
    const int result = readRow(type);
    if (result != 0)
        return result;
    for (unsigned id : known) {
        const uint32_t value = values[type][getindex(id)];
        const int block = blocknummer(id);
        if (block >= 0) {
            if (ff->blockCount < kMaxBlocks)
                ff->blocks[ff->blockCount++] = decode_block_feature(block, value);
        } else {
            decode_feature(id, value, ff);
        }
    }
    // Blocks the masks announce without a block feature.
    const uint32_t announced = maskRecord.blockNotify | maskRecord.blockActive;
    for (int n = 0; n < 20; ++n) {
        if ((announced >> n & 1) != 0 && ff->findBlock(n) == nullptr && ff->blockCount < kMaxBlocks) {
            QLET_BLOCK b{};
            b.Number = n;
            b.Type = QLET_BLOCK_TYPE_FIX;
            ff->blocks[ff->blockCount++] = b;
        }
    }
    // Has to follow the decoding loop: a block's delay or position comes from other ids, which may
    // be decoded after the block itself. The links stored in delayBlock and scanBlock are what
    // setzblock later follows back to the fields.
    for (int i = 0; i < ff->blockCount; ++i) {
        QLET_BLOCK& b = ff->blocks[i];
        b.Notify = (ff->blockNotify >> b.Number) & 1;
        b.Status = (ff->blockActive >> b.Number) & 1;
        const int d = block_delay_number(b.Type);
        if (d > 0) {
            b.Value.Delay = int32_t(*ff->delayField(d));
            ff->delayBlock[d] = b.Number;
        } else if (b.Type == QLET_BLOCK_TYPE_SCANNERPOS1) {
            // Stored as a 16-bit pattern, so -1 becomes 65535; setzblock turns it back into a
            // signed number.
            b.Value.ScanPos.PosX = uint16_t(ff->currentPositionX);
            b.Value.ScanPos.PosY = uint16_t(ff->currentPositionY);
            ff->scanBlock[1] = b.Number;
        } else if (b.Type == QLET_BLOCK_TYPE_SCANNERPOS2) {
            b.Value.ScanPos.PosX = uint16_t(ff->nextPositionX);
            b.Value.ScanPos.PosY = uint16_t(ff->nextPositionY);
            ff->scanBlock[2] = b.Number;
        }
    }
    return 0;
}

// Prepares a write without sending it. pending becomes the complete new row and changes the list
// of entries that differ from the cached one, so the row has to be read first. Calling it again
// discards changes that were not yet sent.
int CFeatureListe::SetFrameFeatures0(unsigned type, const CFrameFeatures* ff) {
    if (type >= unsigned(kFeatureFrameTypes) || ff == nullptr)
        return 2;
    if (count == 0)
        return vexilink_status(kNotConnected);
    const int result = readRow(type);
    if (result != 0)
        return result;
    std::copy(std::begin(values[type]), std::end(values[type]), std::begin(pending));
    changes.speicher(0);
    changes.list()->frame = type;
    changesType = type;
    for (unsigned id : knownIds()) {
        const int i = getindex(id);
        uint32_t value = encode_feature(id, *ff);
        // Clamped before the comparison, so a request that the limits bring back to the present
        // value does not count as a change.
        testfeature(id, &value);
        if (value != pending[i]) {
            pending[i] = value;
            changes.append(id, value);
        }
    }
    return 0;
}

// Sends what SetFrameFeatures0 collected; with no changes the camera is not contacted. On an error
// the cached row and the change list stay as they were, so the call can be repeated.
int CFeatureListe::SetFrameFeatures() {
    if (changes.count() == 0)
        return 0;
    const int result = ConfigureFrame(changesType, changes);
    if (result != 0)
        return result;
    std::copy(std::begin(pending), std::end(pending), std::begin(values[changesType]));
    changes.speicher(0);
    return 0;
}

int CFeatureListe::GetFeatureList(QLET_FRAME_FEATURE* list, unsigned max, unsigned* n) const {
    // A null list is accepted together with max 0, in which case n becomes 0.
    if (n == nullptr || (list == nullptr && max > 0))
        return 2;
    const unsigned k = std::min(max, unsigned(count));
    for (unsigned i = 0; i < k; ++i)
        list[i] = QLET_FRAME_FEATURE{ids[i], minimum[i], maximum[i], mask[i]};
    *n = k;
    return 0;
}

// Changes the transfer fields of the record alone; they reach the camera through SetFrameFeatures0
// and SetFrameFeatures.
void CFeatureListe::setz_transferparam(uint64_t param, int transferModeFlag, CFrameFeatures* ff) {
    ff->transferParam = param;
    ff->path = 2;
    ff->transferMode = uint32_t(transferModeFlag);
    ff->bit2 = 0;
}

bool CFeatureListe::hasWindow(int firstId) const {
    // A window is there when its x end and y end (or y start and y end) can be set.
    uint32_t a = 0;
    uint32_t b = 0;
    // The window at 0x48 is judged by its y start and y end, 0x4A and 0x4B; for 0x44 it is x end
    // and y end, 0x45 and 0x47.
    if (firstId == 0x48)
        return getmask(0x4A, &a) == 0 && getmask(0x4B, &b) == 0 && a != 0 && b != 0;
    return getmask(unsigned(firstId + 1), &a) == 0 && getmask(unsigned(firstId + 3), &b) == 0 && a != 0 && b != 0;
}

// Fills the record in numbered steps whose order matters, since later steps read or override
// earlier ones. Fields not assigned here keep what the record held, and the control blocks take
// effect when the record already has blocks, as it does after GetFrameFeatures found some.
void CFeatureListe::setz_acqparam(const QLET_ACQUIS_PARA* acq, int cameraType, int transferModeFlag, int readX,
                                  int readY, int readWidth, int readHeight, unsigned frameLineWord, int frameFlagA,
                                  unsigned frameGain, unsigned frameOffset, int frameFlagB, int keepFrameFormat,
                                  int frameFormat, int frameByteC, int smearFlag, int antiMoire, int, int,
                                  int featureValueE, int featureValueF, int frameFlagD, unsigned frameType,
                                  CFrameFeatures* ff) const {
    if (acq == nullptr || ff == nullptr)
        return;
    const int mode = acq->AcquisMode;
    // 1
    ff->highSpeed = 0;
    ff->highSpeedWindow = ff->format4 = ff->format5 = 0;
    ff->overScan = 0;
    ff->modeSelect = 0;
    ff->control02Low = 0;
    ff->frameByteC = uint32_t(frameByteC);
    ff->smear = uint32_t(smearFlag);
    ff->antiMoire = uint32_t(antiMoire);
    ff->control02Bit13 = ff->control02Bit14 = 1;
    ff->path = uint32_t(featureValueE);
    ff->featureValueF = uint32_t(featureValueF);
    // A default that a control block bound to delay 7 can still replace in step 13.
    ff->delay7 = 1000;
    int h = halfModeAvailable;
    // 2
    ff->overScan = acq->OverScan != 0 && hasWindow(0x48) ? 1 : 0;
    ff->frameFlagB = uint32_t(frameFlagB);
    // 3
    if (frameFormat < 4)
        ff->format = uint32_t(frameFormat);
    else if (frameFormat == 4)
        ff->format4 = 1;
    else if (frameFormat == 5)
        ff->format5 = 1;
    // Replaces the path set from featureValueE in step 1.
    if (keepFrameFormat != 0)
        ff->path = 3;
    // 4
    if (hasWindow(0x44)) {
        if (inModes(mode, {0x101, 0x102, 0x103, 0x111, 0x112, 0x122, 0x123, 0x124, 0x125, 0x126, 0x127, 0x134,
                           0x136, 0x137, 0x138, 0x139, 0x140, 0x141}))
            ff->highSpeed = 1;
        if (mode == 0x115 || mode == 0x116)
            ff->highSpeedWindow = 1;
    }
    // 5
    if (ff->highSpeed == 0)
        ff->sequencePosition = frameType;
    if (mode == 0x113 || mode == 0x114) {
        ff->highSpeed = 0;
        h = 0;
        ff->modeSelect = 2;
    }
    // 6
    uint32_t* window = ff->window1;
    // Overscan takes precedence over the high-speed window. h is cleared for the high-speed window
    // but kept for overscan, where it still selects the line mode below.
    if (ff->overScan != 0) {
        window = ff->window3;
    } else if (ff->highSpeed != 0 || ff->highSpeedWindow != 0) {
        window = ff->window2;
        h = 0;
    }
    window[0] = uint32_t(readX);
    // Windows hold start and end, not a size: readX 100 with width 640 is stored as 100 and 740.
    window[1] = uint32_t(readX + readWidth);
    window[2] = uint32_t(readY);
    window[3] = uint32_t(readY + readHeight);
    if (window == ff->window1 && h == 1) {
        window[2] /= 2;
        window[3] /= 2;
    }
    if (h == 1) {
        ff->halfLineBit1 = 0;
        ff->halfLineBit2 = 1;
        ff->lineMode = 2;
    } else {
        ff->halfLineBit1 = ff->halfLineBit2 = 1;
        ff->lineMode = 1;
    }
    // 7
    ff->dataSource = acq->DataSource;
    ff->frameFlagA = uint32_t(frameFlagA);
    ff->frameFlagD = frameFlagA == 0 && frameFormat == 1 ? 0 : uint32_t(frameFlagD);
    ff->gain = frameGain;
    ff->offset = frameOffset;
    ff->transferMode = uint32_t(transferModeFlag);
    ff->fullDepth = 1;
    // 8
    const int reduc = acq->Reduc8Bit;
    // 16 asks for full depth and 0 selects pixelMode 0 with depthCode left unchanged. The other
    // settings become a code: 1 gives 0, 2 gives 1 and 4 gives 2.
    if (reduc == 16) {
        ff->pixelMode = 2;
        ff->depthCode = 0;
    } else if (reduc == 0) {
        ff->pixelMode = 0;
    } else {
        ff->pixelMode = 2;
        ff->fullDepth = 0;
        ff->depthCode = reduc == 4 ? 2 : uint32_t(reduc - 1);
    }
    ff->softwareGain = acq->SoftwareGain != 0 ? 1 : 0;
    // Comes after the general depth and gain choice because it overrides both for this mode.
    if (mode == 0x121) {
        ff->pixelMode = 2;
        ff->fullDepth = 0;
        ff->softwareGain = 1;
    }
    // 9
    if (mode == 0x137 || mode == 0x138) {
        // Scales the lines that step 6 stored, so it must run after it; an end line of 1000
        // becomes 200.
        uint32_t* used = acq->OverScan != 0 && ff->overScan != 0 ? ff->window3 : ff->window2;
        used[2] /= 5;
        used[3] /= 5;
    }
    // 10
    ff->control18Bit3 = 1;
    ff->control18Bit0 = ff->control18Bit1 = ff->control18Bit2 = ff->control18Bit5 = 0;
    // 11
    const int binning = acq->BinningMode;
    if (mode == QLET_ACQUIS_MODE_SINGLE_SHOT && (binning == QLET_BINNING_YES || binning == QLET_BINNING_BOTH)) {
        ff->subSampXOn = ff->subSampYOn = 1;
        ff->subSampXFactor = ff->subSampYFactor = 0;
        ff->binningX = binning == QLET_BINNING_BOTH ? uint32_t(acq->BinningX) : 1;
        ff->binningY = uint32_t(acq->BinningY);
    } else {
        ff->subSampXOn = acq->SubSampX != 0 ? 1 : 0;
        // The factor is stored less one, so settings 0 and 1 both give factor 0 and the On flag
        // tells them apart.
        ff->subSampXFactor = acq->SubSampX != 0 ? acq->SubSampX - 1 : 0;
        ff->subSampYOn = acq->SubSampY != 0 ? 1 : 0;
        ff->subSampYFactor = acq->SubSampY != 0 ? acq->SubSampY - 1 : 0;
        ff->binningX = ff->binningY = 1;
    }
    // 12
    auto nibbles = [](int read, int skip) { return uint32_t(read & 0xF) | uint32_t(skip & 0xF) << 4; };
    if (binning == QLET_BINNING_BOTH) {
        // BinningX is the period and SubSampX the number read within it, at least 1 and at most
        // the period: 4 and 2 give read 2, skip 2, stored as 0x22.
        int readXn = acq->SubSampX == 0 ? 1 : std::min(int(acq->SubSampX), acq->BinningX);
        ff->skipX = nibbles(readXn, acq->BinningX - readXn);
        if (cameraType == 18 || cameraType == 19 || cameraType == 21) {
            int readYn = acq->SubSampY == 0 ? 1 : std::min(int(acq->SubSampY), acq->BinningY);
            ff->skipY = nibbles(readYn, acq->BinningY - readYn);
        } else {
            ff->skipY = nibbles(acq->BinningY == 0 ? 1 : acq->BinningY, 0);
        }
    } else {
        ff->skipX = ff->skipY = nibbles(1, 0);
    }
    // 13
    ff->control11 = 0;
    // The caller's count is capped at the table size and null entries are passed over. A block
    // that setzblock refuses does not stop the ones after it. The exposure is stored after this
    // loop, so ExposureTicks wins over a block bound to delay 2.
    const uint32_t n = std::min<uint32_t>(acq->AcqCtrl.NumberOfBlocks, kMaxBlocks);
    if (acq->AcqCtrl.pBlockPointerList != nullptr) {
        for (uint32_t i = 0; i < n; ++i) {
            if (acq->AcqCtrl.pBlockPointerList[i] != nullptr)
                ff->setzblock(acq->AcqCtrl.pBlockPointerList[i]);
        }
    }
    // Bit 31 of blockActive is the output selection, read back by GetAcqControl, and the other
    // branch must clear it without touching the block bits.
    if (acq->AcqCtrl.OutputSelection == 1)
        ff->blockActive |= 0x80000000u;
    else
        ff->blockActive &= ~0x80000000u;
    // 14
    ff->exposure = acq->ExposureTicks;
    ff->extraValue35 = acq->SecondExposure;
    ff->control03Low = 0;
    ff->bit2 = 0;
    // Three separate pieces of the word are kept, bit 15, bits 0 to 3 and bits 6 to 9: 0x8243
    // gives 1, 3 and 9.
    ff->lineWordBit15 = (frameLineWord >> 15) & 1;
    ff->lineWordLow = frameLineWord & 0xF;
    ff->lineWordMid = (frameLineWord >> 6) & 0xF;
}

// ---- binning checks

bool CFeatureListe::supported(unsigned id, uint32_t factor, int lo, int hi) const {
    const int i = getindex(id);
    if (i < 0 || factor > 0xFFFFu)
        return false;
    // Builds a mask of bits lo to hi: 8 and 11 give 0x1000 - 0x100 = 0xF00. The 64-bit arithmetic
    // keeps the shifts from overflowing.
    const uint32_t group = uint32_t((uint64_t(1) << (hi + 1)) - (uint64_t(1) << lo));
    const uint64_t shifted = uint64_t(factor) << lo;
    // Every bit of the factor must be settable. Factor 3 at bit 8 is 0x300, so a mask of just
    // 0x100 refuses it; factor 16 would be 0x1000, outside the group, and is refused too.
    if ((shifted & ~uint64_t(mask[i] & group)) != 0)
        return false;
    return shifted >= (minimum[i] & group) && shifted <= (maximum[i] & group);
}

int CFeatureListe::test_binningy(int y) const {
    return y >= 0 && supported(0x01, uint32_t(y), 8, 11) ? 0 : 2;
}

// The result is a set of failures: 1 for x, 2 for y, 0 when both are accepted. A camera without
// feature 0x01 gives 3.
int CFeatureListe::test_binning_xy(int x, int y) const {
    if (getindex(0x01) < 0)
        return 3;
    int r = 0;
    if (x < 0 || !supported(0x01, uint32_t(x), 12, 15))
        r |= 1;
    if (y < 0 || !supported(0x01, uint32_t(y), 8, 11))
        r |= 2;
    return r;
}

// Clears the bits of the axes that feature 0x01 can handle and returns the rest. Bits the caller
// did not set are not tested.
int CFeatureListe::test_binning0(int x, int y, int flags) const {
    if ((flags & 1) != 0 && x >= 0 && supported(0x01, uint32_t(x), 12, 15))
        flags &= ~1;
    if ((flags & 2) != 0 && y >= 0 && supported(0x01, uint32_t(y), 8, 11))
        flags &= ~2;
    return flags;
}

namespace {
void readSkip(int period, int read, int* r, int* skip) {
    // Splits a period into elements read and skipped: period 4 with read 3 gives 3 and 1, while
    // read 0 or 6 gives 1 and 3. A period of 0 gives a skip of -1, which is why the callers test
    // the sign first.
    if (read == 0 || read > period) {
        *r = 1;
        *skip = period - 1;
    } else {
        *r = read;
        *skip = period - read;
    }
}
} // namespace

int CFeatureListe::test_binning(int period, int read, int y) const {
    // Starts with every check failed and clears a bit per success: 1 for the x read count, 4 for
    // the x skip count and 2 for y, which is a plain count here. A missing feature leaves its bits
    // set.
    int result = 7;
    if (getindex(0x4C) >= 0) {
        int r = 0;
        int skip = 0;
        readSkip(period, read, &r, &skip);
        if (r >= 0 && supported(0x4C, uint32_t(r), 0, 7))
            result &= ~1;
        if (skip >= 0 && supported(0x4C, uint32_t(skip), 4, 11))
            result &= ~4;
    }
    if (getindex(0x4D) >= 0 && y >= 0 && supported(0x4D, uint32_t(y), 0, 7))
        result &= ~2;
    return result;
}

int CFeatureListe::test_binning_xy_new(int periodX, int readX, int periodY, int readY) const {
    // Like test_binning, but y has a period too: bits 1 and 2 stand for the x and y read counts, 4
    // and 8 for the skip counts, and 0 means that both axes are accepted.
    int result = 15;
    struct Axis {
        unsigned id;
        int period, read, readBit, skipBit;
    };
    for (const Axis& a : {Axis{0x4C, periodX, readX, 1, 4}, Axis{0x4D, periodY, readY, 2, 8}}) {
        if (getindex(a.id) < 0)
            continue;
        int r = 0;
        int skip = 0;
        readSkip(a.period, a.read, &r, &skip);
        if (r >= 0 && supported(a.id, uint32_t(r), 0, 7))
            result &= ~a.readBit;
        if (skip >= 0 && supported(a.id, uint32_t(skip), 4, 11))
            result &= ~a.skipBit;
    }
    return result;
}
