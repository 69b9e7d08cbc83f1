#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche001.h"
#include "dravolinex/defects/BlemishBlinkerSuche002.h"
#include "dravolinex/defects/BlemishBlinkerSuche003.h"
#include "dravolinex/defects/BlemishBlinkerSuche005.h"
#include "dravolinex/defects/BlemishBlinkerSucheA001.h"
#include "dravolinex/defects/BlemishBlinkerSucheA002.h"
#include "dravolinex/defects/BlemishBlinkerSucheB001.h"
#include "dravolinex/defects/BlemishClusterGlaettung2.h"
#include "dravolinex/defects/BlemishClusterKorrektur3.h"
#include "dravolinex/defects/BlemishClusterSuche1.h"
#include "dravolinex/defects/BlemishClusterSuche3.h"
#include "dravolinex/defects/BlemishClusterSuche4.h"
#include "dravolinex/defects/BlemishClusterSuche5.h"
#include "dravolinex/defects/BlemishDSKorrektur000.h"
#include "dravolinex/defects/BlemishDSKorrektur004.h"
#include "dravolinex/defects/BlemishKorrektur003.h"
#include "dravolinex/defects/BlemishKorrektur007.h"
#include "dravolinex/defects/BlemishKorrektur2.h"
#include "dravolinex/defects/BlemishNLPSuche1.h"
#include "dravolinex/defects/BlemishSpaltenSuche1.h"
#include "dravolinex/defects/BlemishSpaltenSuche2.h"
#include "dravolinex/defects/BlemishSuche2.h"
#include "dravolinex/defects/BlemishSuche4.h"
#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/defects/CSinBlinkerPixel.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"
#include "dravolinex/defects/RGBBlemishKorrektur000.h"
#include "dravolinex/defects/RGBBlemishKorrektur001.h"
#include "dravolinex/filters/ADProcessing001.h"
#include "dravolinex/filters/BPMoireFilter.h"
#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/filters/CNoisefilterTOLUN.h"
#include "dravolinex/filters/FarbGlaettung001.h"
#include "dravolinex/filters/KantenGlaettung.h"
#include "dravolinex/filters/RGBMoireFilter.h"
#include "dravolinex/filters/RauschfilterKrmGlt000.h"
#include "dravolinex/filters/RauschfilterLM000.h"
#include "dravolinex/filters/SchaerfeFilter.h"
#include "dravolinex/filters/SigmaMoireFilter000.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/KastenFilterBM000.h"
#include "dravolinex/interfaces/BorderStrips.h"
#include "dravolinex/interfaces/InterfaceMembers.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interpolation/BMBinning.h"
#include "dravolinex/interpolation/BMFarbinterpolation014.h"
#include "dravolinex/interpolation/BMFarbinterpolation017.h"
#include "dravolinex/interpolation/BMFarbinterpolation026.h"
#include "dravolinex/interpolation/BMFarbinterpolation031.h"
#include "dravolinex/interpolation/BMFarbinterpolation033.h"
#include "dravolinex/interpolation/BMFarbinterpolation034.h"
#include "dravolinex/interpolation/BMFarbinterpolation035.h"
#include "dravolinex/interpolation/BMFarbinterpolation036.h"
#include "dravolinex/interpolation/BMFarbinterpolation037.h"
#include "dravolinex/interpolation/BMFarbinterpolation040.h"
#include "dravolinex/interpolation/BMFarbinterpolation041.h"
#include "dravolinex/interpolation/BMFarbinterpolation042.h"
#include "dravolinex/interpolation/BMFarbinterpolation043.h"
#include "dravolinex/interpolation/BMFarbinterpolation14.h"
#include "dravolinex/interpolation/BMFarbinterpolationD004.h"
#include "dravolinex/interpolation/BMFarbinterpolationD008.h"
#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/interpolation/BMFarbinterpolationD013.h"
#include "dravolinex/interpolation/BMFarbinterpolationD016.h"
#include "dravolinex/interpolation/BMFarbinterpolationD018.h"
#include "dravolinex/interpolation/BMFarbinterpolationD019.h"
#include "dravolinex/interpolation/BMFarbinterpolationD030.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/interpolation/HFFarbinterpolation001.h"
#include "dravolinex/interpolation/HFFarbinterpolation007.h"
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
#include "dravolinex/interpolation/HFFarbinterpolationB002.h"
#include "dravolinex/interpolation/HFFarbinterpolationB006.h"
#include "dravolinex/interpolation/HFFarbinterpolationB007.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"
#include "dravolinex/interpolation/RGBDynamikanpassungIfc.h"

#include <memory>
#include <span>
#include <vector>

// The processing interface. It holds one instance of each algorithm of the library, reached through the member
// rows (InterfaceMembers.h), the parameter blocks, the progress monitor and the timing tables. Built only on the
// heap by CreateTolunInterpolationsInterface (the members carry large work arrays and the rows point into the
// object, so it never moves or copies). Not re-entrant: one caller at a time, on the caller's thread.
// The strip forms call the core forms through the virtual slots, so a derived interface's core form is used.
class TolunInterpolationsInterface1 : public TolunInterpolationsInterface {
public:
    ~TolunInterpolationsInterface1() override;

    int GetVersion(int& major, int& minor, int& patch) override;
    int GetVersion(int& major, int& minor, int& patch, int& build) override;
    int GetLastError() override;

    int SetParameter(int id, int* ints, double* doubles) override;
    int GetParameter(int id, int* ints, double* doubles) override;
    int SetParameter(int id, void** pointer) override;
    int GetParameter(int id, void** pointer) override;
    int GetParameterLen(int id, int& ints, int& doubles) override;

    int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel* list) override;
    int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel1* list) override;
    int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) override;
    int BlinkerSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) override;
    int BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CBlemishPixel2* list) override;
    int BlinkerSuchenUndKorrigieren(int id, CI2Matrix* image) override;
    int BlinkerSuchenUndKorrigieren(int id, CI2Matrix* image, CI2Matrix* second) override;
    int BlinkerSuchen(int id, CI2Matrix* image, CI2Matrix* marks) override;
    int BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CI2Matrix* marks) override;
    int BlinkerExtraktion(int threshold, CI2Matrix* marks, CBlemishPixel2* list, int a, int b) override;
    int BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) override;
    int BlinkerSuchen4Shot(int id, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                           CBlemishPixel2* list) override;
    int BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* marks) override;
    int BlinkerSuchen4Shot(int id, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* marks) override;
    int RauschBlinkerMarkieren(int id, CI2Matrix* image, CI4Matrix* mask) override;
    int RauschBlinkerMarkieren(int id, CI2Matrix* first, CI2Matrix* second, CI4Matrix* mask) override;
    int RauschBlinkerKorrigieren(int id, CI2Matrix* image, CI4Matrix* mask) override;
    int BlemishNLPSuchen(int id, int n, CI2Matrix** images, int* times, CBlemishPixel2* list) override;
    int BlemishSpaltenSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) override;

    int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel* list) override;
    int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel1* list) override;
    int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel2* list) override;
    int BlemishKorrekturSpalte(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) override;
    int BlemishKorrekturSpalte2(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) override;
    int RGBBlemishKorrektur(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) override;
    int RGBBlemishKorrektur(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) override;

    int BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B) override;
    int BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B, CI2Matrix* X1, CI2Matrix* X2, CBereichsAbbildung* map) override;
    int BayermaskenInterpolationGruen(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) override;

    int GetMaxBMIRand(int method) override;

    int SiebMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                        CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int BandpassMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                            CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int SigmaMoireFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                         CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int FarbtonGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                         CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int BinningInterpolation(int method, int phase, CI2Matrix* binned, CI2Matrix* first, CI2Matrix* second,
                             CI2Matrix* third) override;
    int BinningInterpolationOhneSubsampling(int method, int phase, CI2Matrix* binned, CI2Matrix* first,
                                            CI2Matrix* second, CI2Matrix* third) override;
    int BinningReconstruction(int method, int phase, CI2Matrix* input, CI2Matrix* output) override;
    int BinningCreate(int method, CI2Matrix* input, CI2Matrix* output) override;
    int BinningSubsampling(int method, CI2Matrix* input, CI2Matrix* output) override;
    int BinningActivateBlemishKorrektur(CBlemishPixel2* list) override;
    int HighframeInterpolation1(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                CI2Matrix* B) override;
    int HighframeInterpolation2(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                CI2Matrix* B) override;
    int HighframeInterpolation1_ICX282AQ_8s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolation2_ICX282AQ_8s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolation1_ICX282AQ_2s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolation2_ICX282AQ_2s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolation1_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolation2_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                            CI2Matrix* B) override;
    int HighframeInterpolationGrau2_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw,
                                                CI2Matrix* grey) override;
    int HighframeInterpolation1_ICX629CQZ_2_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;
    int HighframeInterpolation2_ICX629CQZ_2_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;
    int HighframeInterpolation1_ICX629CQZ_4_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;
    int HighframeInterpolation2_ICX629CQZ_4_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;
    int HighframeInterpolation1_ICX629CQZ_4_20(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;
    int HighframeInterpolation2_ICX629CQZ_4_20(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B) override;

    int RauschFilterBM(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) override;
    int RauschFilter(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) override;
    int RauschFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                     CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int SchaerfeFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                       CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int FarbEntsaettigung(int method, CBereich_Offset* region, CI2Matrix* red, CI2Matrix* green,
                          CI2Matrix* blue) override;

    int Entschmierung(int method, CI2Matrix* image) override;
    int BinningEntschmierung(int method, CI2Matrix* image) override;
    int KodakEntschmierung(int method, CI2Matrix* image) override;
    int KodakBinningEntschmierung(int method, CI2Matrix* image) override;
    int Destitch(int method, CI2Matrix* image) override;
    int RGBDynamikanpassung(int method, int reference, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) override;

    int RGBAbtastung(int method, int position, CI2Matrix* raw, CI2Matrix* plane1, CI2Matrix* plane2,
                     CI2Matrix* plane3) override;
    int TiefpassGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                          CI2Matrix* greenOut, CI2Matrix* blueOut) override;
    int UnterAbtastung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                       CI2Matrix* greenOut, CI2Matrix* blueOut) override;

    CTimeTable* GetZeittabelle(int method) override;
    CTimeTable* GetZeittabelleS(int method) override;
    CTimeTable* GetZeittabelleK(int method) override;

    virtual int BlemishClusterSuchen(int id, CI2Matrix* image, CBlemishPixel2* list);

    virtual int BlemishKorrekturOhneRand(int id, CI2Matrix* image, CBlemishPixel2* list);
    virtual int BlemishKorrekturMitRand(int id, CI2Matrix* image, CBlemishPixel2* list);
    virtual int BlemishKorrekturRand(int side, int id, CI2Matrix* image, CBlemishPixel2* list);

    virtual int BayermaskenInterpolationOhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                 CI2Matrix* G, CI2Matrix* B);
    virtual int BayermaskenInterpolationMitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                CI2Matrix* G, CI2Matrix* B);
    virtual int BayermaskenInterpolationRand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                             CI2Matrix* G, CI2Matrix* B);
    virtual int BayermaskenInterpolationGruenOhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G);
    virtual int BayermaskenInterpolationGruenMitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G);
    virtual int BayermaskenInterpolationGruenRand(int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                                                  CI2Matrix* G);

    // High-frame-rate core, core-and-border and strip forms: 1 narrow, 2 doubled, 2x the ten-column doubled
    // readout, Grau2 the grey doubling (one output plane).
    virtual int HighframeInterpolation1OhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation1MitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation1Rand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                            CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2OhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2MitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                               CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2Rand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                            CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2xOhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                 CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2xMitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolation2xRand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                             CI2Matrix* G, CI2Matrix* B);
    virtual int HighframeInterpolationGrau2OhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* grey);
    virtual int HighframeInterpolationGrau2MitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* grey);
    virtual int HighframeInterpolationGrau2Rand(int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                                                CI2Matrix* grey);

    // Sharpening or edge smoothing of whole planes (outputs of the inputs' size).
    virtual int SchaerfeFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                               CI2Matrix* greenOut, CI2Matrix* blueOut);

    virtual int CreateAntiMoireBildStrukturen(CBereich_Offset* region, CI2Matrix* plane);
    virtual int DeleteAntiMoireBildStrukturen();
    // Appends the entries of the sieve filter 006's timing table. Returns 0, 8 for a null table.
    virtual int AddSiebMoireZeittabelle(CTimeTable* table);
    virtual int CreateGruenHilfsbild(CBereich_Offset* region);
    virtual int CreateRGBHilfsbilder(CBereich_Offset* region);
    virtual int DeleteHilfsbilder();

    virtual int InitZeitManagement(int method, int remainder, int startRemainder, int count, int maximum);
    virtual int GetZeitManagement(int method, int& remainder, int& startRemainder, int& count);

    virtual int GetMaxSendCount(int method, CBereich_Offset* area, CI2Matrix* image);
    virtual int GetMaxSendCountMitRand(int method, CBereich_Offset* area, CI2Matrix* image);

    virtual int GetMaxSendCountBlemish(int id, CI2Matrix* image, CBlemishPixel2* list);

    // Readout geometry of the high-frame forms: mode, row step, column step, row factor, column factor.
    const int* HighFrameGeometry() const noexcept { return hfGeometry_; }

    // ---- Inspection (tests and the interface's own operations) ----
    std::span<const dlx::ifc::MemberRow> Rows() const noexcept { return rows_; }
    const dlx::ifc::MemberRow* FindRow(const char* className) const noexcept;
    // The member of class T, or null when the interface holds none.
    template <class T> T* Member() noexcept {
        for (auto& p : ports_)
            if (auto* q = dynamic_cast<dlx::ifc::PortFor<T>*>(p.get()))
                return &q->Member();
        return nullptr;
    }
    AblaufUeberwachung& Monitor() noexcept { return monitor_; }
    int MaxGrauwert() const noexcept { return Store(dlx::ifc::Block::MaxGrey).ints[0]; }
    int MaxGrauwertSecond() const noexcept { return Store(dlx::ifc::Block::MaxGrey).ints[1]; }
    bool MaxChanged() const noexcept { return maxChanged_; }
    bool DynamicsChanged() const noexcept { return dynamicsChanged_; }
    bool ClusterSwitch() const noexcept { return clusterSwitch_; }
    bool ColumnSwitch() const noexcept { return columnSwitch_; }
    bool SieveSwitch() const noexcept { return sieveSwitch_; }
    bool SieveVariant() const noexcept { return sieveVariant_; }
    int BorderSwitch() const noexcept { return borderSwitch_; }
    int HighFrameBorder() const noexcept { return highFrameBorder_; }
    bool BinningLowPass() const noexcept { return binningLowPass_; }
    // Box radius, low-pass count, low-pass setting, column mode.
    const int* BinningInts() const noexcept { return binningInts_; }
    // Binning: the defect switch, the own defect list and the kept low-pass work plane (no pixels when none).
    bool BinningDefects() const noexcept { return binningDefects_; }
    const CBlemishPixel2& BinningDefectList() const noexcept { return binningDefectList_; }
    const CI2Matrix& BinningWorkImage() const noexcept { return binningWork_; }
    // The dynamics object (null before the first dynamics call) and the method it was made for (-1 before).
    RGBDynamikanpassungIfc* Dynamics() noexcept { return dynamics_.get(); }
    int DynamicsMethod() const noexcept { return dynamicsMethod_; }
    // While set, the green-only interpolation's unit count answers for its method id.
    void SetGreenFlag(bool on) noexcept { greenFlag_ = on; }
    bool RunningFlag() const noexcept { return runningFlag_; }
    bool BusyFlag() const noexcept { return busyFlag_; }
    bool GreenFlag() const noexcept { return greenFlag_; }
    // Rows and columns of the last colour or green border strip.
    int LastStripRows() const noexcept { return lastStripRows_; }
    int LastStripColumns() const noexcept { return lastStripColumns_; }
    // Class name of the variant or correction object that ran last in a dispatch (null before the first).
    const char* LastRan() const noexcept { return lastRan_; }
    // The diffusion filter kept between noise calls (null before the first 6006 call and after a failed one).
    const ADProcessing001* KeptDiffusion() const noexcept { return diffusion_.get(); }
    // The low-pass blending filter kept between noise calls of one class (null before the first and after a
    // failed call).
    const RauschfilterLM000* KeptBlending() const noexcept { return blending_.get(); }
    // The curvature-smoothing filter kept between noise calls of one class (null before the first and after a
    // failed call).
    const RauschfilterKrmGlt000* KeptCurvature() const noexcept { return curvature_.get(); }
    // The sharpening and the edge smoothing filter kept between sharpening calls of one class (null before the
    // first and after a failed call).
    const SchaerfeFilter000* KeptSharpener() const noexcept { return sharpener_.get(); }
    const KantenGlaettung000* KeptEdgeSmoother() const noexcept { return edgeSmoother_.get(); }
    // The brightness limit the last 007 or 008 desaturation computed from block 12001 (-1 before, or refused).
    int LastDesaturationLimit() const noexcept { return lastDesaturationLimit_; }
    CTimeTable* StepTable() noexcept { return stepTable_.get(); }
    CTimeTable* AlgorithmTable() noexcept { return algorithmTable_.get(); }
    // The auxiliary planes (red, green, blue; absent planes have no pixels) and the auxiliary area.
    const CI2Matrix& AuxPlane(int k) const noexcept { return *aux_[k].get(); }
    const CBereich_Offset& AuxArea() const noexcept { return auxArea_; }

    friend DLX_API TolunInterpolationsInterface* CreateTolunInterpolationsInterface(int maximum);

protected:
    TolunInterpolationsInterface1();
    // What the factory does after construction: the maximum grey value into the block and the algorithms.
    void FinishConstruction(int maximum);

private:
    using Block = dlx::ifc::Block;
    using CoreRun = int (*)(TolunInterpolationsInterface1& self, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                            CI2Matrix* G, CI2Matrix* B);
    // One row of a Bayer dispatch table: the id, the class that runs, and the call.
    struct BayerRow {
        int id;
        const char* name;
        CoreRun run;
    };
    static const BayerRow kBayerCoreRows[];
    static const BayerRow kBayerCoreDefault;
    static const BayerRow kBayerDirectRows[];
    // The correction objects of one core correction id, run in their order of work.
    struct CorrectionRow {
        int id;
        const char* ran; // their class names
        int (*run)(TolunInterpolationsInterface1& self, CI2Matrix* image, CBlemishPixel2* list);
    };
    static const CorrectionRow kCorrectionRows[];
    static const CorrectionRow kCorrectionDefault;
    // One row of the noise table: the id and the run of each form (Bayer mosaic, one plane, three planes). Ids
    // without a row, and a row's null run, take the SUSAN member.
    enum NoiseForm { kNoiseBayer, kNoisePlane, kNoiseRgb };
    struct NoiseArgs {
        CBereich_Offset* region;
        CI2Matrix* in[3];
        CI2Matrix* out[3];
    };
    using NoiseRun = int (*)(TolunInterpolationsInterface1& self, const NoiseArgs& args);
    struct NoiseRow {
        int id;
        NoiseRun run[3];
    };
    static const NoiseRow kNoiseRows[];
    int RunNoise(NoiseForm form, int method, const NoiseArgs& args);
    int NoiseSusan(NoiseForm form, const NoiseArgs& args);
    int NoiseSusanColourDifference(const NoiseArgs& args);
    int NoiseDiffusion(NoiseForm form, const NoiseArgs& args);
    // Low-pass blending ids (6005, 6007 to 6011): the row's class, kept with its work planes while it is asked for.
    template <class Filter, NoiseForm Form>
    static int NoiseBlendingRun(TolunInterpolationsInterface1& self, const NoiseArgs& args);
    int NoiseBlending(NoiseForm form, const NoiseArgs& args);
    // Curvature-smoothing ids (6016 to 6018): the id's class, kept with its quarter planes while it is asked for.
    int NoiseCurvature(NoiseForm form, int method, const NoiseArgs& args);
    // The edge-adaptive mask member (6002) on the caller's region and planes.
    int NoiseTolun(NoiseForm form, const NoiseArgs& args);

    // Appends "<format>" filled with a, b, c, d to the table with the id.
    static void AddStep(CTimeTable* table, int id, const char* format, long long a, long long b, long long c,
                        long long d) noexcept;
    int ColumnCorrection(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list, bool binningShift);
    int FreeAuxPlanes() noexcept;
    // The four-shot search of the area forms (into a list or a mark image).
    template <class Out> int FourShotSearch(CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, Out* out);
    // The colour-plane correction with a phase, by four-shot objects made for the call.
    int FourShotCorrection(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list);
    // Start and end line around one noise-blinker step.
    template <class Work> int NoiseBlinkerStep(const char* endText, CI2Matrix* image, Work&& work);

    using MemberRow = dlx::ifc::MemberRow;

    // One row of the parameter protocol: the ids, the slice of a block they read and write, what a set does
    // beyond storing, and what a get patches.
    struct ParamRow {
        std::array<int, 8> ids{}; // 0 ends the list
        Block block = Block::None;
        int intFirst = 0, intCount = 0, doubleFirst = 0, doubleCount = 0;
        uint32_t handOn = 0;
        void (TolunInterpolationsInterface1::*afterSet)() = nullptr;
        void (TolunInterpolationsInterface1::*patchGet)(int* ints, double* doubles) = nullptr;
        bool Names(int id) const noexcept;
    };
    struct LenRow {
        std::array<int, 12> ids{}; // 0 ends the list
        int ints = 0, doubles = 0;
    };

    template <dlx::ifc::Facts F, class T>
    void AddMember(T& member, const char* className, std::initializer_list<int> ids);
    void BuildRows();
    void SeedBlocks();

    dlx::ifc::BlockStore& Store(Block b) noexcept { return blocks_[static_cast<size_t>(b)]; }
    const dlx::ifc::BlockStore& Store(Block b) const noexcept { return blocks_[static_cast<size_t>(b)]; }
    static const ParamRow* FindParam(int id) noexcept;
    // The first row that names the id and has the fact.
    const MemberRow* FindMember(int id, bool dlx::ifc::Facts::*fact) const noexcept;
    void HandOnTo(uint32_t receivers);
    void GiveMaximumToSinks(int maximum, bool factory);

    // Effects of SetParameter beyond storing.
    void AfterDefectSearch();
    void AfterSieveSwitches();
    void AfterReportInterval();
    void AfterMaxGrey();
    void AfterInterpolation();
    void AfterHighFrameBorder();
    void AfterBinning();
    void AfterDynamics();
    // Patches of GetParameter.
    void PatchDefectSearch(int* ints, double* doubles);
    void PatchReportInterval(int* ints, double* doubles);

    static const ParamRow kParamRows[];
    static const LenRow kLenRows[];

    // The monitor comes first: members built after it receive its address.
    AblaufUeberwachung monitor_{0};
    std::unique_ptr<CTimeTable> algorithmTable_;
    std::unique_ptr<CTimeTable> stepTable_;
    std::unique_ptr<CTimeTable> spareTable_;
    std::array<dlx::ifc::BlockStore, static_cast<size_t>(dlx::ifc::Block::kCount)> blocks_{};

    // Defect search.
    BlemishSuche2 suche2_{10000};
    BlemishSuche4 suche4_{10000};
    BlemishClusterSuche1 clusterSuche1_;
    std::unique_ptr<BlemishClusterSuche3> clusterSuche3_;
    std::unique_ptr<BlemishClusterSuche4> clusterSuche4_;
    std::unique_ptr<BlemishClusterSuche5> clusterSuche5_;
    BlemishNLPSuche1 nlpSuche1_;
    BlemishBlinkerSuche001 blinker001_{16383};
    BlemishBlinkerSuche002 blinker002_{16383};
    BlemishBlinkerSuche003 blinker003_{16383};
    BlemishBlinkerSuche005 blinker005_{16383};
    BlemishBlinkerSucheA001 blinkerA001_{16383};
    BlemishBlinkerSucheA002 blinkerA002_{16383};
    BlemishBlinkerSucheB001 blinkerB001_{16383};
    bool columnSwitch_ = false;
    bool clusterSwitch_ = true;
    std::unique_ptr<BlemishSpaltenSuche1> spaltenSuche1_;
    std::unique_ptr<BlemishSpaltenSuche2> spaltenSuche2_;
    // Single-image blinker removal; keeps its factor tables between calls.
    std::unique_ptr<CSinBlinkerPixel<unsigned short>> sinBlinker_;

    // Defect correction.
    BlemishKorrektur2 korrektur2_;
    BlemishKorrektur003 korrektur003_;
    BlemishKorrektur007 korrektur007_;
    BlemishClusterKorrektur3 clusterKorrektur3_;
    BlemishClusterGlaettung2 clusterGlaettung2_;
    BlemishDSKorrektur000 dsKorrektur000_;
    BlemishDSKorrektur004 dsKorrektur004_;
    // Colour-plane correction.
    RGBBlemishKorrektur000 rgbKorrektur000_;
    RGBBlemishKorrektur001 rgbKorrektur001_;
    RGBBlemishDSKorrektur000 rgbDsKorrektur000_;
    RGBBlemishDSKorrektur003 rgbDsKorrektur003_;

    // Bayer interpolation.
    BMFarbinterpolation017 bm017_;
    BMFarbinterpolation041 bm041_;
    BMFarbinterpolation042 bm042_;
    BMFarbinterpolation043 bm043_;
    BMFarbinterpolationD004 d004_;
    BMFarbinterpolationD008 d008_;
    BMFarbinterpolationD012 d012_;
    BMFarbinterpolationD013 d013_;
    BMFarbinterpolationD016 d016_;
    BMFarbinterpolationD018 d018_;
    BMFarbinterpolationD030 d030_;
    BMFarbinterpolationD031 d031_;
    BMFarbinterpolationD032 d032_;
    // The hue periphery.
    BMFarbinterpolationD015 d015_;
    BMFarbinterpolationD017 d017_;
    BMFarbinterpolationD019 d019_;
    // The curvature line (030 is never built) and the older curvature interpolation.
    BMFarbinterpolation014 bm014_;
    BMFarbinterpolation026 bm026_;
    BMFarbinterpolation031 bm031_;
    BMFarbinterpolation033 bm033_;
    BMFarbinterpolation034 bm034_;
    BMFarbinterpolation035 bm035_;
    BMFarbinterpolation036 bm036_;
    BMFarbinterpolation037 bm037_;
    BMFarbinterpolation040 bm040_;
    BMFarbinterpolation14 bm14_;
    int borderSwitch_ = 1;

    int highFrameBorder_ = 1;

    // High-frame-rate interpolation: the variants, the readout geometry the entry operations write (mode, row
    // step, column step, row factor, column factor), the forms' work sizes and their strip work images.
    HFFarbinterpolation001 hf001_;
    HFFarbinterpolationA001 hfA001_{12};
    HFFarbinterpolationA002 hfA002_{12};
    HFFarbinterpolationA003 hfA003_{12};
    HFFarbinterpolation007 hf007_;
    HFFarbinterpolationB001 hfB001_{12};
    HFFarbinterpolationB002 hfB002_{12};
    HFFarbinterpolationB004 hfB004_{12};
    HFFarbinterpolationB006 hfB006_{12};
    HFFarbinterpolationB007 hfB007_{12};
    HFFarbinterpolationB008 hfB008_{12};
    HFFarbinterpolationD002 hfD002_{10};
    int hfGeometry_[5] = {12, 1, 6, 2, 1};
    enum class HighFrameForm { Narrow, Doubled, Doubled2x, Grey };
    struct HighFrameEntry;
    static const HighFrameEntry kHighFrameEntries[];
    int RunHighFrameEntry(int slot, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                          CI2Matrix* B);
    int RunTenColumnEntry(int form, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
    int HighFrameCore(HighFrameForm form, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* const* planes);
    int HighFrameMitRand(HighFrameForm form, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* const* planes);
    int HighFrameStrip(HighFrameForm form, int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                       CI2Matrix* const* planes);
    int StripThroughSlot(HighFrameForm form, int side, int id, CBereich_Offset* area, CI2Matrix* raw,
                         CI2Matrix* const* planes);
    dlx::ifc::StripWorkImages hfStripWork_;

    // Binning settings (read by the binning operations).
    bool binningLowPass_ = false;
    int binningInts_[dlx::ifc::kBinningSettings] = {1, 1, 1, 1};

    // Noise.
    CNoisefilterSUSAN susan_;
    CNoisefilterTOLUN tolun_;
    // The diffusion filter of 6006, kept with its work images between calls; each call first restores the
    // settings of a fresh object, so a kept object gives a fresh object's results.
    std::unique_ptr<ADProcessing001> diffusion_;
    dlx::ifc::BlockStore diffusionDefaults_;
    // The blending filter of the last blending id; its settings all come from the block at each call.
    std::unique_ptr<RauschfilterLM000> blending_;
    // The curvature-smoothing filter of the last curvature id; its settings all come from the block at each call.
    std::unique_ptr<RauschfilterKrmGlt000> curvature_;

    // Sharpening: the filter of the last sharpening or edge-smoothing id, with its mean filters' buffers; its
    // settings all come from the block at each call.
    std::unique_ptr<SchaerfeFilter000> sharpener_;
    std::unique_ptr<KantenGlaettung000> edgeSmoother_;
    template <class Filter> int Sharpen(const char* name, CI2Matrix* const* planes);
    template <class Filter> int SmoothEdges(const char* name, CI2Matrix* const* planes);

    // Moire and hue.
    bool sieveSwitch_ = false;
    bool sieveVariant_ = false;
    // Sieve anti-moire (ints 0 to 3 of the sieve block; 007 ints 4 to 7) and band-pass anti-moire, each keeping its
    // work planes between calls of one size.
    RGBMoireFilter002 sieve002_{16383};
    RGBMoireFilter003 sieve003_{16383};
    RGBMoireFilter005 sieve005_{16383};
    RGBMoireFilter006 sieve006_{16383};
    RGBMoireFilter007 sieve007_{16383};
    BPMoireFilter011 bandpass011_;
    BPMoireFilter013 bandpass013_;
    // The sieve object of the direct form's ids that have a sieve step (2032 to 2041), else null.
    RGBMoireFilter002* DirectSieve(int id) noexcept;
    // The sieve step of the full operation after the variant's n units; the direct form's with the row's variant.
    int SieveAfterInterpolation(int id, int n, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                CI2Matrix* B);
    int DirectWithSieve(const BayerRow& row, RGBMoireFilter002& sieve, CBereich_Offset* area, CI2Matrix* raw,
                        CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
    // Sigma anti-moire and hue smoothing, each keeping its work planes between calls of one size.
    SigmaMoireFilter003 sigma003_;
    SigmaMoireFilter004 sigma004_;
    FarbGlaettung001 hue001_;
    FarbGlaettung002 hue002_;

    // Parameters.
    bool maxChanged_ = true;
    bool dynamicsChanged_ = true;

    // Own defect list of the binned correction.
    CBlemishPixel2 binningDefectList_{10000};

    // Binning. The work image is the low-passed binned frame in the kept buffer, or for one call a view of the
    // caller's frame; the box filter keeps its own buffers for frames of one size.
    BMBinning binning_;
    bool binningDefects_ = false;
    dlx::Plane16 binningBuffer_;
    CI2Matrix binningWork_;
    KastenFilterBM000 binningBox_;
    int PrepareBinningWork(CI2Matrix* binned);
    void DetachBinningWork() noexcept;

    // Dynamics: made at the first dynamics call, replaced when the variant changes.
    std::unique_ptr<RGBDynamikanpassungIfc> dynamics_;
    int dynamicsMethod_ = -1;

    bool greenFlag_ = false;
    bool runningFlag_ = false;
    bool busyFlag_ = false;
    int lastStripRows_ = 0;
    int lastStripColumns_ = 0;
    const char* lastRan_ = nullptr;
    int lastDesaturationLimit_ = -1;

    // Border strip work images, kept between calls of one size. The defect correction has its own set: its
    // strips differ in size from the interpolation's, and a frame runs both.
    dlx::ifc::StripWorkImages stripWork_;
    dlx::ifc::StripWorkImages defectStripWork_;
    // Auxiliary planes: red, green, blue, each absent or of its made size.
    dlx::Plane16 aux_[3];
    CBereich_Offset auxArea_;

    std::vector<std::unique_ptr<dlx::ifc::MemberPort>> ports_;
    std::vector<MemberRow> rows_;
};
