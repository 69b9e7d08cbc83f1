#pragma once
// How windows, drawers and capture objects reach the preference groups: the pointers stay valid while
// the container lives and are never owned by the caller. Main thread.

class CAcquirePrefs;
class CImageInfoPrefs;
class CUIPrefs;
class CTimeLapsePrefs;
class CMeasurementPrefs;
class CUnits;
class CCalibrations;
class CFluorescencePrefs;
class CImageViewPrefs;
class CGalleryPrefs;

class CPrefsIF {
public:
    virtual void Default() = 0;
    virtual CAcquirePrefs* GetAcquirePrefs() = 0;
    virtual void DefaultAcquirePrefs() = 0;
    virtual CImageInfoPrefs* GetImageInfoPrefs() = 0;
    virtual void DefaultImageInfoPrefs() = 0;
    virtual CUIPrefs* GetUIPrefs() = 0;
    virtual void DefaultUIPrefs() = 0;
    virtual CTimeLapsePrefs* GetTimeLapsePrefs() = 0;
    virtual void DefaultTimeLapsePrefs() = 0;
    virtual CMeasurementPrefs* GetMeasurementPrefs() = 0;
    virtual void DefaultMeasurementPrefs() = 0;  // units and calibrations included
    virtual CUnits* GetUnits() = 0;
    virtual CCalibrations* GetCalibrations() = 0;
    virtual CFluorescencePrefs* GetFluorescencePrefs() = 0;
    virtual void DefaultFluorescencePrefs() = 0;
    virtual CImageViewPrefs* GetImageViewPrefs_Live() = 0;
    virtual CGalleryPrefs* GetGalleryPrefs() = 0;
    virtual void DefaultGalleryPrefs() = 0;
    virtual ~CPrefsIF() = default;
};
