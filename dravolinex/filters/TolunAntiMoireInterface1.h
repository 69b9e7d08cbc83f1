/*
 * Holds the three filters by value, together with the parameter copies and the monitor that they
 * report to. The public operations work on this shared state, so the object carries settings from
 * one call to the next. The accessors for the factory and tests reach the same members directly.
 */
#pragma once

#include "dravolinex/filters/MaskMoireFilter000.h"
#include "dravolinex/filters/SigmaMoireFilter000.h"
#include "dravolinex/filters/TolunAntiMoireInterface.h"

#include <memory>

// The implementation behind CreateTolunAntiMoireInterface; private to the library.
class TolunAntiMoireInterface1 final : public TolunAntiMoireInterface {
public:
    // Length of the blocks exchanged with the filters. Callers of the interface may pass shorter
    // ones, since at most entries 0 and 1 of theirs are touched.
    static constexpr int kBlockLength = 20;

    TolunAntiMoireInterface1();
    ~TolunAntiMoireInterface1() override;

    int GetVersion(int& major, int& minor, int& build) override;
    int GetLastError() override;
    int SetParameter(int id, int* ints, double* doubles) override;
    int GetParameter(int id, int* ints, double* doubles) override;
    int SetParameter(int id, void** value) override;
    int GetParameter(int id, void** value) override;
    int GetParameterLen(int id, int& intCount, int& doubleCount) override;
    int SigmaMoireFilter(int id, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                         CI2Matrix* out3) override;
    int MaskMoireFilter(int id, CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                        CI2Matrix* out2, CI2Matrix* out3) override;
    int MaskMoireFilter(int id, CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1,
                        CI1Matrix* out2, CI1Matrix* out3) override;
    int MaskMoireFilter(int id, int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut) override;
    CTimeTable* GetZeittabelle(int id) override;

    // For the factory and tests: the maximum of all three filters.
    void SetFilterMaximum(int maximum) noexcept;
    // These accessors give the live members. A parameter set directly on a filter bypasses the
    // copies below, so GetParameter does not show it and the next SetParameter for that filter
    // overwrites it.
    SigmaMoireFilter003& Sigma003() noexcept { return sigma003_; }
    SigmaMoireFilter004& Sigma004() noexcept { return sigma004_; }
    MaskMoireFilter000& Mask() noexcept { return mask_; }
    AblaufUeberwachung& Monitor() noexcept { return monitor_; }

private:
    // Defined in the .cpp, so it can be used just there.
    template <class Run> int Frame(int count, Run&& run);

    SigmaMoireFilter003 sigma003_;
    SigmaMoireFilter004 sigma004_;
    MaskMoireFilter000 mask_;
    int sigmaInts_[kBlockLength] = {};
    double sigmaDoubles_[kBlockLength] = {};
    int maskInts_[kBlockLength] = {};
    double maskDoubles_[kBlockLength] = {};
    // The constructor replaces this start value with the maximum of sigma004_.
    int maximum_ = 16383;
    std::unique_ptr<CTimeTable> ownTable_;
    // Declared after the filters and so constructed after them; it is handed to them in the
    // constructor's body, when it is alive.
    AblaufUeberwachung monitor_;
};
