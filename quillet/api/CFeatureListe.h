#pragma once
// The camera's frame features: numbered 16-bit values per frame type with a minimum, a maximum and a mask
// of valid bits each. CFeatureListe learns them at open, caches the values of every frame type, decodes
// them into a CFrameFeatures record and sends back only what changed. The acquisition-control blocks ride
// in the features 0x50 to 0x64 and the block masks.

#include "quillet/api/QuilletRecords.h"
#include "vexilink/vexilink.h"

#include <cstdint>
#include <vector>

constexpr int kMaxFeatures = 60;
constexpr int kFeatureFrameTypes = 40;
constexpr int kMaxBlocks = 21;
constexpr unsigned kFirstBlockFeature = 0x50;

// An owned feature list in the bus library's layout.
class CFeatures {
public:
    CFeatures() { speicher(0); }
    CFeatures(const CFeatures& other) { *this = other; }
    CFeatures& operator=(const CFeatures& other);

    // A list for n entries (count n, entries zero); n below 0 counts as 0.
    void speicher(int n);
    // Entries first..first+n-1 of `source` (cut at its end), with its frame word.
    void getteil(const CFeatures& source, int first, int n);
    void append(uint32_t id, uint32_t value);

    Vexil_FRAME_FEATURES* list() { return list_; }
    const Vexil_FRAME_FEATURES* list() const { return list_; }
    int count() const { return list_->count; }
    int capacity() const { return capacity_; }
    Vexil_FEATURE& operator[](int i) { return list_->entry[i]; }
    const Vexil_FEATURE& operator[](int i) const { return list_->entry[i]; }

private:
    std::vector<uint64_t> storage_;
    Vexil_FRAME_FEATURES* list_ = nullptr;
    int capacity_ = 0;
};

// The decoded features of one frame type. Fields hold the value of their bit group (shifted down); the
// 32-bit values split over two features hold both halves.
struct CFrameFeatures {
    // 0x00
    uint32_t overScan, frameFlagB, bit2, dataSource, pixelMode, fullDepth, frameFlagD, frameFlagA, softwareGain,
        bit12, transferMode, depthCode;
    // 0x01: sub-sampling on and factor - 1, binning
    uint32_t subSampXOn, subSampXFactor, subSampYOn, subSampYFactor, binningY, binningX;
    // 0x02
    uint32_t control02Low, frameByteC, smear, antiMoire, control02Bit13, control02Bit14, featureValueF;
    // 0x03: the frame line word's bits
    uint32_t control03Low, lineWordBit15, lineWordLow, lineWordMid;
    uint32_t path, gain, format, offset;
    // 0x10
    uint32_t highSpeed, halfLineBit1, halfLineBit2, modeSelect, sequencePosition, timingMode;
    uint32_t control11;
    // 0x12
    uint32_t highSpeedWindow, format4, format5;
    // 0x18; bit 3 also asks for the notice of block 20
    uint32_t control18Bit0, control18Bit1, control18Bit2, control18Bit3, control18Bit5;
    uint32_t blockNotify, blockActive; // bit n block n; bit 31 of blockActive the output selection
    uint64_t transferParam;
    uint32_t delay7, ownerCaptureDelay;
    int32_t nextPositionX, nextPositionY;
    uint32_t exposure; // delay 2
    int32_t currentPositionX, currentPositionY;
    uint32_t lineMode, extraValue35;
    uint32_t delay1, delay3, delay4, delay5, delay6;
    uint32_t window1[4], window2[4], window3[4]; // x start, x end, y start, y end
    uint32_t skipX, skipY;

    // Acquisition-control blocks as the camera reported them.
    QLET_BLOCK blocks[kMaxBlocks];
    int blockCount;
    int delayBlock[8]; // block number carrying delay 1..7, -1 none
    int scanBlock[3];  // block number carrying scanner position 1 and 2, -1 none

    CFrameFeatures() { loeschen(); }
    void loeschen();

    // The value of delay 1..7 (2 the exposure); null for another number.
    uint32_t* delayField(int number);

    // Block operations: 0; 1 refused (see the implementation).
    int setzblock(const QLET_BLOCK* block);
    int leseblock(unsigned number, QLET_BLOCK* block) const;
    int GetAcqControl(QLET_ACQCTRL* ctrl) const;
    void getaktpos(int* x, int* y, int* set) const;
    void getnextpos(int* x, int* y, int* set) const;
    static int standardblock(int type, const char** text);

    QLET_BLOCK* findBlock(int number);
    const QLET_BLOCK* findBlock(int number) const;
};

// The delay number (1..7) of a block type, 0 for a type that carries no delay.
int block_delay_number(int type);
// Decodes block feature value `value` of block `number` into a record (type and values by the class code).
QLET_BLOCK decode_block_feature(int number, uint32_t value);
// The block's values in its feature, class bits 0.
uint32_t encode_block_feature(const QLET_BLOCK& block);

// OutputSelection and min(NumberOfBlocks, max) blocks into the blocks dst's pointers name; true when blocks
// were cut off.
bool copy_acqctrl(const QLET_ACQCTRL* src, int max, QLET_ACQCTRL* dst);

// Room for one shot's acquisition control.
class CAcqCtrl {
public:
    CAcqCtrl();
    CAcqCtrl(const CAcqCtrl&) = delete;
    CAcqCtrl& operator=(const CAcqCtrl&) = delete;
    QLET_ACQCTRL* get() { return &ctrl_; }
    int capacity() const { return kMaxBlocks; }

private:
    QLET_BLOCK blocks_[kMaxBlocks] = {};
    QLET_BLOCK* pointers_[kMaxBlocks] = {};
    QLET_ACQCTRL ctrl_{};
};

class CFeatureListe {
public:
    CFeatureListe();

    // Discovery at open: ids, minimum, maximum, mask and the configuration modes. Mapped results.
    int GetAllFeatures(uint64_t guid);
    int GetFrameFeatures(unsigned type, CFrameFeatures* ff);
    int SetFrameFeatures0(unsigned type, const CFrameFeatures* ff);
    int SetFrameFeatures();

    void setz_acqparam(const QLET_ACQUIS_PARA* acq, int cameraType, int transferModeFlag, int readX, int readY,
                       int readWidth, int readHeight, unsigned frameLineWord, int frameFlagA, unsigned frameGain,
                       unsigned frameOffset, int frameFlagB, int keepFrameFormat, int frameFormat, int frameByteC,
                       int smearFlag, int antiMoire, int one1, int one2, int featureValueE, int featureValueF,
                       int frameFlagD, unsigned frameType, CFrameFeatures* ff) const;
    static void setz_transferparam(uint64_t param, int transferModeFlag, CFrameFeatures* ff);
    int GetFeatureList(QLET_FRAME_FEATURE* list, unsigned max, unsigned* n) const;

    int testfeature(unsigned id) const { return getindex(id) >= 0 ? 0 : 1; }
    // Clamps a value of feature `id` to what the camera allows.
    void testfeature(unsigned id, uint32_t* value) const;
    int getmin(unsigned id, uint32_t* value) const { return getwert(id, 0, value); }
    int getmax(unsigned id, uint32_t* value) const { return getwert(id, 1, value); }
    int getmask(unsigned id, uint32_t* value) const { return getwert(id, 2, value); }
    int getwert(unsigned id, int which, uint32_t* value) const;
    int getindex(unsigned id) const;
    void reset(unsigned type);
    void reset_all();

    int test_binningy(int y) const;
    int test_binning_xy(int x, int y) const;
    int test_binning0(int x, int y, int flags) const;
    int test_binning(int period, int read, int y) const;
    int test_binning_xy_new(int periodX, int readX, int periodY, int readY) const;

    static int blocknummer(unsigned feature) {
        return feature >= kFirstBlockFeature && feature < kFirstBlockFeature + kMaxBlocks
                   ? int(feature - kFirstBlockFeature)
                   : -1;
    }
    static unsigned featnummer(int n) { return kFirstBlockFeature + unsigned(n); }

    int featureCount() const { return count; }
    int halfModes() const { return halfModeAvailable; }
    int configMode(int i) const { return configModes[i]; }
    const CFeatures& pendingChanges() const { return changes; }
    bool cached(unsigned type) const { return type < unsigned(kFeatureFrameTypes) && valid[type] != 0; }

private:
    int QueryFrame(unsigned type, CFeatures& list);
    int QueryFrameMinMaxMask(CFeatures& list);
    int ConfigureFrame(unsigned type, const CFeatures& list);
    int readRow(unsigned type);
    // The known ids the camera has, in the order of the known-id table (at most 60).
    std::vector<unsigned> knownIds() const;
    bool supported(unsigned id, uint32_t factor, int lo, int hi) const;
    bool hasWindow(int firstId) const;

    uint32_t ids[kMaxFeatures];
    uint32_t mask[kMaxFeatures];
    uint32_t minimum[kMaxFeatures];
    uint32_t maximum[kMaxFeatures];
    uint32_t values[kFeatureFrameTypes][kMaxFeatures];
    int valid[kFeatureFrameTypes];
    CFrameFeatures maskRecord;
    int count = 0;
    uint64_t guid = 0;
    int configModes[3] = {0, 1, 0};
    int halfModeAvailable = 0;
    CFeatures changes;
    unsigned changesType = 0;
    uint32_t pending[kMaxFeatures];
};

// Feature value <-> record, by the field table (exposed for tests and the fuzz harness).
void decode_feature(unsigned id, uint32_t value, CFrameFeatures* ff);
uint32_t encode_feature(unsigned id, const CFrameFeatures& ff);
// Clamps `value` of feature `id` to the camera's minimum, maximum and mask.
uint32_t clamp_feature(unsigned id, uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t mask);
