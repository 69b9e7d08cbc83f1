#pragma once
// The frame processing pipeline: checks a step list once, plans which buffer each step reads and writes,
// keeps its work images between runs and runs the steps on raw camera frames or on a caller's raw image.
// One object per camera, plus one for camera-less calls; not re-entrant.
//
// The steps that work on pixels without far neighbours (raw factors and shading, also in their field and LUT
// forms, the Bayer interpolations through the interface, colour factors and matrices, the display conversion)
// run on horizontal bands of the frame on the object's pool of band workers, with the same result as on one
// band. Defect correction runs on the whole frame: it corrects in place in list order, each defect reading
// neighbours that earlier defects may have rewritten, and then again on mirrored border strips, so a band's
// result could differ from the one-band result. Noise filters, the binned and high-frame-rate
// reconstructions and the steps with regions or sub-sampling run on the whole frame on the calling thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "dravolinex/defects/CBlemishPixel2.h"
#include "quillet/api/QuilletRecords.h"
#include "quillet/pipeline/BandWorkers.h"
#include "quillet/pipeline/CDibLuts.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/ProcessParaIntern.h"

class TolunInterpolationsInterface;
class CSpaltkorr;
class CPiezoJust;

// Buffers of the plan.
enum PlanBuffer : int32_t {
    kPlanInput = 1,
    kPlanOutput = 2,
    kPlanA = 3,
    kPlanB = 4,
    kPlanC = 5,
    kPlanD = 6,
};

// LUT mode: which raw step the LUT step carries.
enum LutMode : int32_t { kLutNone = 0, kLutRawFactors = 1, kLutShading = 2 };

constexpr int kDefaultOneshotBorder = 257;
constexpr int kDefectListCapacity = 10000;

// Output size of a processing region (x, y, w, h, factor) on a W x H image; false when the region is
// invalid or the result is empty.
bool region_output_size(const QLET_IMAGE_PART& region, long W, long H, long* outWidth, long* outHeight);

// Phase of a CBereich_Offset for a Bayer pattern code.
int bayer_phase(int bayerCode);

class CImageProcessing {
public:
    CImageProcessing();
    ~CImageProcessing();
    CImageProcessing(const CImageProcessing&) = delete;
    CImageProcessing& operator=(const CImageProcessing&) = delete;

    // ---- interface and parameter pass-through
    void closetolunbv();
    TolunInterpolationsInterface* interface() const { return bv_; }
    void setzmaxwert(int max);
    int SetBVParameter(int id, int* ints, double* doubles);
    int GetBVParameter(int id, int* ints, int* intCount, double* doubles, int* doubleCount);
    static int parametertyp(int id);
    void set8BitFlag(bool on) { bit8_ = on ? 1 : 0; }
    void set_offset(const int offsets[4]);
    void set_oneshot_border(int value);
    int oneshot_border() const { return oneshotBorder_; }

    // ---- the step machinery
    int ergaenz_aufnahme(PROCESS_PARA_INTERN* prm, int fieldMode);
    int ProcessImage0(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_LUT* lut, QLET_IMAGE* out, long defectValue1,
                      long defectValue2, int monoDoubleMode);
    void schritt1(int field, uint16_t* data, long x, long y, long width, long height, long dataBits, long sensorBits,
                  long subsamplingX, long subsamplingY, QLET_IMAGE* target, int reduce8Mode, int mono);
    void schritt2(QLET_IMAGE* target, int hfrMode, int binningA, int binningB);
    int ProcessImage1(QLET_IMAGE* in, QLET_IMAGE* out, int fromSecondStep, int hfrMode, int binningA, int binningB);
    int ProcessImage(QLET_IMAGE in, PROCESS_PARA_INTERN prm, QLET_LUT* lut, QLET_IMAGE out);

    int ProcessRawfactorsLut(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, int code, QLET_IMAGE* out,
                             const double* const* tables, int length);
    int ProcessShadingLut(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, int code, QLET_IMAGE* out,
                          const double* const* tables, int length);
    int Process_faktor(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out);
    int Process_XYZ_RGB(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out);
    int Process_XYZ_RGB_dib(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out);
    static int bildkopieren(QLET_IMAGE* in, QLET_IMAGE* out);

    // ---- one-shot colour interpolation
    int ProcessOneshot(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out, int hfrMode,
                       int binningA, int binningB);
    int ProcessOneshot1(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out, int binningA,
                        int binningB);
    int ProcessOneshot2(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out, int hfrMode);

    // ---- noise filter step (codes 35 to 43)
    int RauschFilter(QLET_IMAGE* in, int code, QLET_IMAGE* out);

    // ---- frame corrections before the first step (smear, column offsets) and multi-frame re-ordering
    int SmearCorrection(uint16_t* frame, int width, int height, int bits, int mode, double factor, int reduce8Mode);
    int SmearCorrection0(uint16_t* plane, int width, int height, int mode, double factor);
    static int smearMethod(int mode);
    int spaltkorr(uint16_t* frame, int width, int height, int value1, int value2, QLET_IMAGE* target, long bits,
                  int reduce8Mode, CSpaltkorr* correction);
    void setReOrderFlag(int type, int rowLength, int rows, int bytesPerSample, int reduce8Mode);
    void setDoReOrder(bool on) { doReorder_ = on; }
    void setDoBrightnessCorrection(bool on) { doBrightness_ = on; }
    void setActivateBrightnessCorrection(bool on) { activateBrightness_ = on; }
    void setNotifyPerFrame(unsigned frames) { notifyPerFrame_.store(frames, std::memory_order_relaxed); }
    void setCurrentFrameIndex(unsigned index) { frameIndex_ = index; }
    int doReOrderPixels(uint16_t* frame, unsigned frameIndex);
    void doReOrderTarviHFR(const uint16_t* frame);
    void doReOrderTarvi5in1FRAME(const uint16_t* frame);
    void doReOrderTarvi5in5FRAME(const uint16_t* frame, unsigned frameIndex);
    void doBrightnessCorrectionTarvi(uint8_t* image, unsigned width, unsigned rows);
    const uint8_t* reorderData() const { return static_cast<const uint8_t*>(reorderBuffer_.Buffer()); }
    const double* brightnessMeans() const { return brightnessMeans_; }

    // ---- piezo calibration step (PiezoJust.cpp)
    int piezojust_schritt(CPiezoJust* state);

    // ---- piezo position difference
    // How far the second image's scene lies from the first's, into the record's Dx and Dy: 0, or 1 when
    // the record, its planes or its region cannot be measured (Dx and Dy unchanged then).
    int piezojust_difference(QLET_DispatchPosDiff* record);

    // ---- shading data
    void setShadingBinning(int mode, int binningX, int binningY, int subsamplingX, int subsamplingY);

    // ---- defects
    int BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH search, QLET_BLEMISH_DATA* previous,
                     QLET_BLEMISH_DATA* result, long capacity);
    int BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search, QLET_BLEMISH_DATA* previous,
                        QLET_BLEMISH_DATA* result, long capacity);
    int BlemishSucheEx(int method, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* previous,
                       QLET_BLEMISH_DATA* result, int capacity);
    int BlemishKorrektur(QLET_IMAGE* in, int variant, QLET_BLEMISH_DATA* list, QLET_IMAGE* out, long value1,
                         long value2);
    int BlemishTextfile(int save, const char* directory, const char* name, QLET_BLEMISH_DATA* data, long capacity);
    int BlemishAnzeige(void* command);
    CBlemishPixel2& defectList() { return blemish_; }

    int BlemishSuche0(int method, QLET_IMAGE* image, QLET_BLEMISH_DATA* previous, QLET_BLEMISH_DATA* result,
                      long capacity);
    int BlemishSucheNLP0(int method, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* previous,
                         QLET_BLEMISH_DATA* result, long capacity);

    // Defect types of the editing commands; bit k of a type mask stands for type k.
    enum DefektTyp : int { kPunkte = 0, kSpalten = 1, kZeilen = 2, kCluster = 3, kDoppelSpalten = 4 };
    // A defect to add: point {column, row}, column {column, first row, last row}, row {first column, last
    // column, row}, double column {left column, first row, last row}, cluster {column, row, width, height}
    // with its mask bytes in rows of the list's image width.
    struct DefektEintrag {
        int16_t c[4];
        const uint8_t* mask;
    };
    static void adddefekt(int type, CBlemishPixel2* list, const DefektEintrag* record);
    static void deldefekt(int type, CBlemishPixel2* list, int index);
    static void loesch_alledefekte(CBlemishPixel2* list, int typeMask);
    static void deldefektliste(int type, CBlemishPixel2* list, const int* indices, int count);

private:
    // The correction step reads its list from the caller's buffer; the words last read are kept so that an
    // unchanged buffer is not parsed (and allocated for) again on every frame.
    CBlemishPixel2 correctionList_{kDefectListCapacity};
    TKMemory correctionWords_;
    bool correctionValid_ = false;

public:
    // ---- records
    void setzdimension_dng(int width, int height);

    // ---- state seen by the acquisition engine and the tests
    const PROCESS_PARA_INTERN& parameters() const { return prm_; }
    const int32_t* plan() const { return plan_; }
    int stepCount() const { return steps_; }
    int lutMode() const { return lutMode_; }
    int dibFlag() const { return dib_; }
    QLET_IMAGE* correctedFrame() const { return corrected_; }
    CDibLuts& dibLuts() { return luts_; }

    bool prepared() const { return prepared_; }

    // ---- band workers
    // Workers of the pool (0: ORVANTA_THREADS or the hardware concurrency); the pool is made again at the next
    // preparation. 1 runs every step on the calling thread.
    void setBandWorkers(int workers);
    // Lowest band height (at least 2); the number of bands of a frame is the workers' number, capped so that
    // each band keeps this many rows.
    void setMinBandRows(int rows);
    // Bands a frame of `height` rows is cut into now: 1 without a pool.
    int bandsFor(long height) const;

private:
    // The record and plane behind a plan buffer id; null for ids without one.
    QLET_IMAGE* planBuffer(int32_t id, QLET_IMAGE* in, QLET_IMAGE* out);
    int checkAndRewrite(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_LUT* lut, QLET_IMAGE* out);
    int buildPlan(QLET_IMAGE* in, QLET_IMAGE* out);
    int allocateWorkImages(QLET_IMAGE* in, QLET_IMAGE* out, int monoDoubleMode);
    int runStep(int k, QLET_IMAGE* in, QLET_IMAGE* out, QLET_IMAGE* current, QLET_IMAGE* target, int hfrMode,
                int binningA, int binningB);
    void lutTablePointers(const double* tables[4]) const;
    void schritt1s(int field, uint16_t* data, long x, long y, long width, long height, long dataBits,
                   long sensorBits, long subsamplingX, long subsamplingY, QLET_IMAGE* dst, int reduce8Mode, int mono,
                   const double* const* tables, int length);
    void schritt1f(int field, uint16_t* data, long width, long height, long dataBits, long sensorBits,
                   long subsamplingX, long subsamplingY, QLET_IMAGE* dst, int reduce8Mode, int mono,
                   const double* const* tables, int length);

    // The re-order entry of the first step: false when the frame only fills its rows (or could not be
    // re-ordered); otherwise the step goes on with the re-ordered whole frame.
    bool reorderEntry(int* field, uint16_t** data, long* width, long* height);
    int reorderAlloc();

    // Frame corrections (smear, column) leave their result here.
    QLET_IMAGE* corrected_ = nullptr;

    QLET_IMAGE imageA_{};
    QLET_IMAGE imageB_{};
    QLET_IMAGE correctedImage_{};
    QLET_IMAGE imageC_{};
    QLET_IMAGE imageD_{};
    TKMemory planeA_;
    TKMemory planeB_;
    TKMemory planeCorrected_;
    TKMemory planeC_[3];
    TKMemory planeD_[3];

    int32_t plan_[kMaxSteps + 1] = {};
    int32_t steps_ = 0;
    PROCESS_PARA_INTERN prm_{};

    Matrix matrix18_{};
    double matrix9_[9] = {};
    QLET_SHADING_DATA shading_{};

    int64_t defectValue1_ = 0;
    int64_t defectValue2_ = 0;

    int32_t lutKind_ = 0;
    int32_t lutLength_ = 0;
    double* lutTables_ = nullptr;
    int32_t lutMode_ = kLutNone;

    uint8_t bit8_ = 0;

    // Multi-frame re-ordering and brightness equalisation.
    int32_t reorderType_ = 0;
    bool doReorder_ = true;
    bool doBrightness_ = false;
    bool activateBrightness_ = true;
    double brightnessMeans_[20] = {};
    TKMemory reorderBuffer_;
    int32_t reorderRowLength_ = 0;
    int32_t reorderRows_ = 0;
    int32_t reorderBytes_ = 0;
    std::atomic<uint32_t> notifyPerFrame_{5}; // set from the bus library's thread as well
    int64_t frameIndex_ = -1;

    // Shading binning: mode, binning x and y, subsampling x and y.
    int32_t shadingBinningMode_ = 0;
    int32_t shadingBinningX_ = 1;
    int32_t shadingBinningY_ = 1;
    int32_t shadingSubsamplingX_ = 0;
    int32_t shadingSubsamplingY_ = 0;

    CBlemishPixel2 blemish_;
    TolunInterpolationsInterface* bv_ = nullptr;
    int32_t oneshotBorder_ = kDefaultOneshotBorder;
    int32_t offsets_[4] = {};
    CDibLuts luts_;
    int32_t dib_ = 0;

    // Band workers: the pool, made at a preparation when more than one worker is wanted, kept across frames.
    void ensureBandPool();
    int runBanded(uint32_t code, QLET_IMAGE* current, QLET_IMAGE* target, bool* ran);
    // The rows a field form reads: the input's own, or a copy of them when the form runs in place (each output
    // row comes from a sensor row half a frame away, which an earlier output row may already have replaced).
    // Null when the copy cannot be had.
    const uint16_t* fieldRows(const QLET_IMAGE* in, const QLET_IMAGE* out);
    TKMemory fieldCopy_;
    int interpolateBanded(int method, QLET_IMAGE* in, QLET_IMAGE* out, bool* ran);
    bool schritt1Banded(uint16_t* data, long width, long height, long sensorBits, QLET_IMAGE* dst, int mono,
                        const double* const* tables, int length);
    std::unique_ptr<BandPool> bandPool_;
    int32_t bandWorkers_ = 0;
    int32_t minBandRows_ = kMinBandRows;

    // Step classes of the rewritten list (one per entry) and whether the last preparation succeeded; a
    // refused or failed preparation leaves the object unable to run until it is prepared again.
    uint8_t stepClass_[kMaxSteps] = {};
    bool prepared_ = false;
};
