#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

// The library's front for the sigma and the mask anti-moire filters. Parameter ids: 1002 progress function
// int f(int count, int max), 1003 report interval, 1004 progress function int f(int count, int max, void*),
// 1005 its context, 1999 maximum value of the planes, 8001 sigma parameters {box length, threshold}, 10001
// mask parameters {window radius, marking threshold}. Method ids: 8004 runs SigmaMoireFilter003, every other
// sigma id SigmaMoireFilter004; the mask operations ignore theirs.
//
// Every operation returns 0 or the integer that ended the run (5 on cancel, 2 no memory, 7 a refused window,
// 8 a missing plane or planes of different shapes); no exception leaves it. Not re-entrant: one caller at a
// time per object; separate objects are independent.
class DLX_API TolunAntiMoireInterface {
public:
    TolunAntiMoireInterface() noexcept = default;
    virtual ~TolunAntiMoireInterface();
    TolunAntiMoireInterface(const TolunAntiMoireInterface&) = delete;
    TolunAntiMoireInterface& operator=(const TolunAntiMoireInterface&) = delete;

    virtual int GetVersion(int& major, int& minor, int& build) = 0;
    virtual int GetLastError() = 0;
    virtual int SetParameter(int id, int* ints, double* doubles) = 0;
    virtual int GetParameter(int id, int* ints, double* doubles) = 0;
    virtual int SetParameter(int id, void** value) = 0;
    virtual int GetParameter(int id, void** value) = 0;
    virtual int GetParameterLen(int id, int& intCount, int& doubleCount) = 0;
    virtual int SigmaMoireFilter(int id, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                 CI2Matrix* out2, CI2Matrix* out3) = 0;
    virtual int MaskMoireFilter(int id, CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3,
                                CI2Matrix* out1, CI2Matrix* out2, CI2Matrix* out3) = 0;
    virtual int MaskMoireFilter(int id, CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3,
                                CI1Matrix* out1, CI1Matrix* out2, CI1Matrix* out3) = 0;
    virtual int MaskMoireFilter(int id, int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut) = 0;
    // The time table of the last run of the filter of id 8004, 8005 or 10002; any other id gives the
    // interface's own empty table. Valid until the interface is destroyed.
    virtual CTimeTable* GetZeittabelle(int id) = 0;
};

// A new interface whose filters clamp to maximum; the caller deletes it. Null when no memory.
DLX_API TolunAntiMoireInterface* CreateTolunAntiMoireInterface(int maximum);
