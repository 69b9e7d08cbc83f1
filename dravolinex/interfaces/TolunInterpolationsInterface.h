/*
 * Lets callers run the image algorithms through an abstract class, so that they depend on its
 * declarations and not on the implementing object. Work goes in two stages: settings are written
 * into numbered blocks with SetParameter, then an operation is called with a number and the
 * matrices it reads and writes. Results come back through the pointers passed in, and the int
 * result carries the status, except where a method returns a value or a timing table directly. The
 * operations fall into defect search and correction, Bayer and high-frame interpolation, binning,
 * filters and smear removal. Since settings belong to the object, they stay in force from one call
 * to the next.
 */
#pragma once

// Public interface of the image processing library's processing object: one object holds a ready instance of
// every algorithm, its numbered parameter blocks, a progress monitor and timing tables, and runs one algorithm per
// numbered method call. Callers create it with CreateTolunInterpolationsInterface and release it with delete.
//
// The operations are declared in their binding order, which the camera control library relies on; an operation
// added later is declared at its place in that order.

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

// The operations are pure virtual, so a call goes through a vtable slot fixed by the declarations.
// Adding, removing or reordering one, or changing its parameters, can move the slots; a caller
// built against the old order would then reach a different operation without any link error. Build
// the implementation and its callers from the same declaration.
class DLX_API TolunInterpolationsInterface {
public:
    // Has to be declared because the deleted copy constructor below suppresses the implicit
    // default constructor, which derived classes need.
    TolunInterpolationsInterface() = default;
    // Copying is blocked, and since declaring this suppresses the implicit move operations, moving
    // is too. An object is therefore passed around by pointer and stays at one address, which
    // matters because its algorithms keep pointers into it.
    TolunInterpolationsInterface(const TolunInterpolationsInterface&) = delete;
    TolunInterpolationsInterface& operator=(const TolunInterpolationsInterface&) = delete;
    // Virtual because callers delete through this base; without it the derived object's
    // algorithms, ports and tables would not be destroyed.
    virtual ~TolunInterpolationsInterface() = default;

    virtual int GetVersion(int& major, int& minor, int& patch) = 0;
    // Told apart from the overload above by the number of arguments alone; it hands back the same
    // three numbers plus the build.
    virtual int GetVersion(int& major, int& minor, int& patch, int& build) = 0;
    virtual int GetLastError() = 0;

    // Neither pointer comes with a length, so the arrays must already be large enough for the
    // block that id names. GetParameterLen takes the same id and hands back an int count and a
    // double count for sizing them.
    virtual int SetParameter(int id, int* ints, double* doubles) = 0;
    virtual int GetParameter(int id, int* ints, double* doubles) = 0;
    // The two-argument form passes a pointer instead of numbers. Other pointer types do not
    // convert to void** implicitly, so the caller needs a void* variable whose address it can
    // give.
    virtual int SetParameter(int id, void** pointer) = 0;
    virtual int GetParameter(int id, void** pointer) = 0;
    virtual int GetParameterLen(int id, int& ints, int& doubles) = 0;

    // The static type of list picks among the three overloads. A literal nullptr fits them equally
    // well and does not compile, so a null list has to be cast to one of the types.
    virtual int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel* list) = 0;
    virtual int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel1* list) = 0;
    virtual int BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) = 0;
    // BlinkerSuchen comes in four forms: with or without an area, and with either a defect list or
    // a matrix of marks as the last argument. Here too a bare nullptr as the last argument is
    // ambiguous.
    virtual int BlinkerSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) = 0;
    virtual int BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CBlemishPixel2* list) = 0;
    virtual int BlinkerSuchenUndKorrigieren(int id, CI2Matrix* image) = 0;
    virtual int BlinkerSuchenUndKorrigieren(int id, CI2Matrix* image, CI2Matrix* second) = 0;
    // The marks form leaves its findings in a matrix. BlinkerExtraktion takes such a matrix
    // together with a threshold and a list, so searching and listing can be run as separate steps.
    virtual int BlinkerSuchen(int id, CI2Matrix* image, CI2Matrix* marks) = 0;
    virtual int BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CI2Matrix* marks) = 0;
    // The first argument is a threshold, not a method number as in the neighbouring operations;
    // both are int, so the compiler does not notice a mix-up.
    virtual int BlinkerExtraktion(int threshold, CI2Matrix* marks, CBlemishPixel2* list, int a, int b) = 0;
    virtual int BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) = 0;
    virtual int BlinkerSuchen4Shot(int id, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                                   CBlemishPixel2* list) = 0;
    virtual int BlinkerSuchen4Shot(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* marks) = 0;
    virtual int BlinkerSuchen4Shot(int id, CBereich* area, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                                   CI2Matrix* marks) = 0;
    // The mask is a CI4Matrix, while the marks of BlinkerSuchen are a CI2Matrix, so one cannot
    // stand in for the other. RauschBlinkerKorrigieren takes the same mask type, which lets a
    // marked mask be passed on to the correction.
    virtual int RauschBlinkerMarkieren(int id, CI2Matrix* image, CI4Matrix* mask) = 0;
    virtual int RauschBlinkerMarkieren(int id, CI2Matrix* first, CI2Matrix* second, CI4Matrix* mask) = 0;
    virtual int RauschBlinkerKorrigieren(int id, CI2Matrix* image, CI4Matrix* mask) = 0;
    // images is an array of matrix pointers and times a plain int array. Neither carries its own
    // length, and n is the sole count among the arguments, so the caller must keep it in step with
    // both.
    virtual int BlemishNLPSuchen(int id, int n, CI2Matrix** images, int* times, CBlemishPixel2* list) = 0;
    virtual int BlemishSpaltenSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) = 0;

    // The list types mirror those of BlemishSuchen, so a list can go from search to correction
    // without conversion. There is no output matrix: the correction works on image itself, so keep
    // a copy if the uncorrected data is still needed.
    virtual int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel* list) = 0;
    virtual int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel1* list) = 0;
    virtual int BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel2* list) = 0;
    virtual int BlemishKorrekturSpalte(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) = 0;
    virtual int BlemishKorrekturSpalte2(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) = 0;
    virtual int RGBBlemishKorrektur(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) = 0;
    virtual int RGBBlemishKorrektur(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) = 0;

    // One raw mosaic goes in and three separate matrices come out, with the region given by a
    // CBereich_Offset, not by the CBereich that the defect searches take.
    virtual int BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B) = 0;
    // Chosen by its nine arguments against six above; the additional ones are two more matrices
    // and a CBereichsAbbildung.
    virtual int BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B, CI2Matrix* X1, CI2Matrix* X2, CBereichsAbbildung* map) = 0;
    virtual int BayermaskenInterpolationGruen(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) = 0;

    // There is no output parameter, so the border width and any error code share the int result;
    // do not treat a nonzero result as a failure by itself.
    virtual int GetMaxBMIRand(int method) = 0;

    // Anti-moire filters of three interpolated planes: the sieve (per Bayer cell of the region) and the band-pass.
    virtual int SiebMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                                CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    virtual int BandpassMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                                    CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    // Unlike the sieve and the band-pass, this filter and FarbtonGlaettung take no region. The six
    // matrices have one type, so swapping inputs and outputs still compiles.
    virtual int SigmaMoireFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                                 CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    virtual int FarbtonGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                                 CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    // Binned raw frames: reconstruction to colour planes or a mosaic, simulation and thinning, defect columns.
    virtual int BinningInterpolation(int method, int phase, CI2Matrix* binned, CI2Matrix* first, CI2Matrix* second,
                                     CI2Matrix* third) = 0;
    // Has the same parameter list as BinningInterpolation, so switching between the two means
    // changing the method name alone.
    virtual int BinningInterpolationOhneSubsampling(int method, int phase, CI2Matrix* binned, CI2Matrix* first,
                                                    CI2Matrix* second, CI2Matrix* third) = 0;
    virtual int BinningReconstruction(int method, int phase, CI2Matrix* input, CI2Matrix* output) = 0;
    virtual int BinningCreate(int method, CI2Matrix* input, CI2Matrix* output) = 0;
    virtual int BinningSubsampling(int method, CI2Matrix* input, CI2Matrix* output) = 0;
    virtual int BinningActivateBlemishKorrektur(CBlemishPixel2* list) = 0;
    // High-frame-rate readouts, one operation per readout form (sensor and mode); the grey form has one output.
    virtual int HighframeInterpolation1(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) = 0;
    // The colour operations from here to the end of the high-frame group share one signature. The
    // compiler cannot tell a wrong readout form from the right one; the caller has to match the
    // method name to the mode in which the frame was read.
    virtual int HighframeInterpolation2(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) = 0;
    virtual int HighframeInterpolation1_ICX282AQ_8s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX282AQ_8s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation1_ICX282AQ_2s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX282AQ_2s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation1_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                    CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolationGrau2_ICX285AQ_4s(int id, CBereich_Offset* area, CI2Matrix* raw,
                                                        CI2Matrix* grey) = 0;
    virtual int HighframeInterpolation1_ICX629CQZ_2_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX629CQZ_2_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation1_ICX629CQZ_4_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX629CQZ_4_10(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation1_ICX629CQZ_4_20(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;
    virtual int HighframeInterpolation2_ICX629CQZ_4_20(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                                       CI2Matrix* G, CI2Matrix* B) = 0;

    // Needs a name of its own because its parameter list equals that of the single-matrix
    // RauschFilter below, and overloads cannot differ in name only by meaning.
    virtual int RauschFilterBM(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) = 0;
    virtual int RauschFilter(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) = 0;
    // Overload for three planes, told apart from the single-matrix form by its argument count.
    virtual int RauschFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                             CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    // Sharpening or edge smoothing of a region of three planes into outputs of the region's size.
    virtual int SchaerfeFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                               CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    // Desaturation of three colour planes in place inside the region.
    virtual int FarbEntsaettigung(int method, CBereich_Offset* region, CI2Matrix* red, CI2Matrix* green,
                                  CI2Matrix* blue) = 0;

    // The five operations from here to Destitch get a single matrix and no output, so their result
    // replaces the input data.
    virtual int Entschmierung(int method, CI2Matrix* image) = 0;
    virtual int BinningEntschmierung(int method, CI2Matrix* image) = 0;
    virtual int KodakEntschmierung(int method, CI2Matrix* image) = 0;
    virtual int KodakBinningEntschmierung(int method, CI2Matrix* image) = 0;
    virtual int Destitch(int method, CI2Matrix* image) = 0;
    // Dynamic range adaptation of three colour planes in place.
    virtual int RGBDynamikanpassung(int method, int reference, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) = 0;

    // method and position are both int and stand side by side, so exchanging them compiles without
    // a warning.
    virtual int RGBAbtastung(int method, int position, CI2Matrix* raw, CI2Matrix* plane1, CI2Matrix* plane2,
                             CI2Matrix* plane3) = 0;
    virtual int TiefpassGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                                  CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;
    virtual int UnterAbtastung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                               CI2Matrix* greenOut, CI2Matrix* blueOut) = 0;

    // The three table getters return a pointer and no status. The object holds its timing tables,
    // so a pointer to one of them must not be used after the object has been deleted.
    virtual CTimeTable* GetZeittabelle(int method) = 0;
    virtual CTimeTable* GetZeittabelleS(int method) = 0;
    virtual CTimeTable* GetZeittabelleK(int method) = 0;
};

// A new processing object whose clamping algorithms and own maximum grey value are set to maximum (stored as
// given, also 0 or negative). The caller owns it and deletes it through the base. Throws std::bad_alloc when the
// object cannot be built. Objects are independent; several may be created on several threads at once.
DLX_API TolunInterpolationsInterface* CreateTolunInterpolationsInterface(int maximum);
