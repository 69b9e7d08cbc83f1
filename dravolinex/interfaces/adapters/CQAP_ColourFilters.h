#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The adapters of the finished colour planes: sharpening, desaturation, dynamic range adaptation and seam
// correction. Each runs one interface operation with its settable methodId and pushes its block, then block 1999,
// before the call. The exchanges return 1, -1 without an interface; the operations the interface's result, -1
// without an interface and 8 without an area where one is taken (nothing pushed or written then).

// Sharpening of an area of three planes into outputs of the area's size.
class DLX_API CQAP_SharpeningFilter : public CQAP_Interface {
public:
    int methodId = 11005;
    CI2Matrix redIn, greenIn, blueIn, redOut, greenOut, blueOut; // views of the last call's buffers
    CBereich_Offset area;                                        // the last call's area, flag cleared
    // Block 11001, in this order: ints 0, 5, 6, 7, 8, 9, 1, 2, 3, 4.
    int sharpening[10] = {1, 0, 0, 1, 1, 1, 1, 0, 1, 1};

    explicit CQAP_SharpeningFilter(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    int SharpeningFilter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                         CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
    // The same with the id given (methodId stays).
    int SharpeningFilter(int id, int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                         CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
    // Only the views and the area copy. Returns 1 (8 without an area).
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
};

// Desaturation of three planes in place inside an area.
class DLX_API CQAP_ColorNoiseDeepValueFilter : public CQAP_Interface {
public:
    int methodId = 12009;
    CI2Matrix red, green, blue;
    CBereich_Offset area;
    double levels[3] = {10.0, 10.0, 10.0}; // block 12001 doubles 0 to 2
    double scale = 2.0;                    // double 4
    double ratio = 1.0;                    // double 8 = ratio x double 4

    explicit CQAP_ColorNoiseDeepValueFilter(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    int ColorNoiseDeepValueFilter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                  CBereich_Offset* area);
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            CBereich_Offset* area);
};

// Dynamic range adaptation of three planes in place.
class DLX_API CQAP_RGBDynamicAdaption : public CQAP_Interface {
public:
    int methodId = 14003;
    CI2Matrix red, green, blue;
    double dynamics[5] = {0.125, 0.5, 0.2989, 0.5866, 0.1145}; // block 14001 doubles 0 to 4

    explicit CQAP_RGBDynamicAdaption(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    // With the adapter's block pushed first; the OP form with whatever block the interface holds.
    int RGBDynamicAdaption(int width, int height, int level, unsigned short* r, unsigned short* g, unsigned short* b);
    int RGBDynamicAdaptionOP(int width, int height, int level, unsigned short* r, unsigned short* g, unsigned short* b);
    // Only the views. Returns 1.
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b);
};

// Seam correction of a multi-output sensor's image in place.
class DLX_API CQAP_Destitch : public CQAP_Interface {
public:
    int methodId = 16003;
    CI2Matrix image;
    int seamInts[2] = {576, 40}; // block 16001 ints 0 and 1
    double seamDouble = 2.6;     // double 0
    int passes = 3;              // int 2

    explicit CQAP_Destitch(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    int Destitch(int width, int height, unsigned short* image);
    // Only the view. Returns 0.
    int ParameterConversion(int width, int height, unsigned short* image);
};
