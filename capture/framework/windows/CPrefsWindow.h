#pragma once

// The preferences sheet: six pages over a working copy of the preferences (image information,
// acquisition, user interface, time lapse, measurement, fluorescence). Every control writes into the
// working copy; the caller keeps or drops it by the result of Show. The platform window lives only
// while the sheet is shown. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/windows/CWindow.h"
#include "platform/carbon/DataBrowser.h"
#include "platform/carbon/QuickDraw.h"

#include <cstdint>

class CPrefsVal_Handle;
class CPrefsVal_RGBColor;

using PrefsMode = SInt32;

// A 30 x 16 swatch of the colour; the caller owns (kills) it.
CAPTURE_EXPORT PicHandle MakeButtonPicture(const RGBColor& colour);

class CAPTURE_EXPORT CPrefsWindow : public CWindow {
public:
    static CPrefsWindow& GetInstance();
    CPrefsWindow();
    ~CPrefsWindow() override;

    // Stores the application and makes Show the dialog the preferences object runs.
    void Init(CApplicationCallbackIF* application);
    // Modal on the frontmost window: 1 OK, 2 Cancel; *mode is the page shown first and, after, the last.
    UInt8 Show(CPrefsIF* prefs, PrefsMode* mode);
    void SetMode(PrefsMode mode);
    PrefsMode GetMode() const { return mode_; }
    void AddView(CFStringRef windowName, SInt32 viewNumber, SInt32 containerNumber);
    void ConstructWindow();
    void DestructWindow();
    void Reset();

    OSStatus HandleKey(EventRef event) override;
    OSStatus HandleMouseMoved(EventRef event) override;
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);

    // ---- image information (page 1)
    void ImageInfo_PrefsToWindow();
    void ImageInfo_PrefsFromWindow();

    // ---- acquisition (page 2)
    void Acquire_PrefsToWindow();
    void Acquire_PrefsFromWindow();
    void Acquire_InitExporterMenue();
    static Boolean MyImageExportersCallback(SInt16 entry, ConstStr255Param name, OSType fileType, Boolean is16Bit,
                                            void* userData);
    void Acquire_EnableSetupButton();
    void Acquire_DealExporterSetup();
    void Acquire_SetAutoSaveTargetString();
    void Acquire_GetAutoSaveTarget();
    void Acquire_DefaultAutoSaveTarget();
    void Acquire_ShowAutoSaveTarget();
    void Acquire_SetAutoOpenTargetString();
    void Acquire_GetAutoOpenTarget();
    void Acquire_ClearAutoOpenTarget();
    void Acquire_ShowAutoOpenTargetFolder();
    void Acquire_LaunchAutoOpenTarget();
    void Acquire_ToFrontAutoOpenTarget();
    void Acquire_QuitAutoOpenTarget();

    // ---- user interface (page 3)
    void UI_PrefsToWindow();
    void UI_PrefsFromWindow();
    void UI_OverexposureGetColorValue();
    void UI_UnderexposureGetColorValue();
    void UI_DetailRectGetColorValue();
    static void UI_ControlAction_Overexposure(ControlRef control, ControlPartCode part);
    static void UI_ControlAction_Underexposure(ControlRef control, ControlPartCode part);

    // ---- time lapse (page 4)
    void TimeLapse_PrefsToWindow();
    void TimeLapse_TotalToWindow();
    void TimeLapse_IntervalToWindow();
    void TimeLapse_ImagesToWindow();
    void TimeLapse_TimesToWindow();
    void TimeLapse_EnableTimeSettings();
    void TimeLapse_Lock_TotalTime(bool locked);
    void TimeLapse_Lock_IntervalTime(bool locked);
    void TimeLapse_Lock_Images(bool locked);
    void TimeLapse_EnableSetupButton();
    void TimeLapse_DealMovieSetup();
    void TimeLapse_SetAutoSaveTargetString();
    void TimeLapse_GetAutoSaveTarget();
    void TimeLapse_DefaultAutoSaveTarget();
    void TimeLapse_ShowAutoSaveTarget();
    bool TimeLapse_Calc_Total();
    bool TimeLapse_Calc_Interval();
    bool TimeLapse_Calc_Images();
    bool TimeLapse_Calc_FromTotal();
    bool TimeLapse_Calc_FromInterval();
    bool TimeLapse_Calc_FromImages();
    bool TimeLapse_Recalculate();
    static void TimeLapse_ControlAction_Total(ControlRef control, ControlPartCode part);
    static void TimeLapse_ControlAction_Interval(ControlRef control, ControlPartCode part);
    static void TimeLapse_ControlAction_Images(ControlRef control, ControlPartCode part);
    static ControlKeyFilterResult TimeLapse_EditFilter(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                                       EventModifiers* modifiers);
    static OSStatus TimeLapse_KeyHandler(EventHandlerCallRef call, EventRef event, void* data);
    static void TimeLapse_EditTextValidator(ControlRef control);

    // ---- measurement (page 5)
    void Measurement_PrefsToWindow();
    void Measurement_PrefsFromWindow();
    static void Measurement_ControlAction_LineSize(ControlRef control, ControlPartCode part);
    static void Measurement_ControlAction_Subdivisons(ControlRef control, ControlPartCode part);
    void Measurement_LineColorGetColorValue();
    void Measurement_FontColorGetColorValue();
    void Measurement_LineColorUseFontColor();
    void Measurement_FontColorUseLineColor();
    void Measurement_ShowFontPanel();
    void Measurement_StartFontWindow();
    void Measurement_StopFontWindow();
    static OSStatus Measurement_FontSelectionHandler(EventHandlerCallRef call, EventRef event, void* data);
    void Measurement_SetFontString();

    // ---- fluorescence (page 6)
    void Fluorescence_InitGui();
    void Fluorescence_PrefsToWindow();
    void Fluorescence_PrefsFromWindow();
    void Fluorescence_Enable();
    void Fluorescence_AddFilter();
    void Fluorescence_DeleteFilter();
    void Fluorescence_EditFilter();
    OSStatus Fluorescence_HandleKey(EventRef event);
    static OSStatus Fluorescence_MyDataBrowserItemDataCallback(ControlRef browser, DataBrowserItemID item,
                                                               DataBrowserPropertyID property,
                                                               DataBrowserItemDataRef itemData, Boolean setValue);
    static void Fluorescence_MyDataBrowserItemNotificationCallback(ControlRef browser, DataBrowserItemID item,
                                                                   DataBrowserItemNotification message);
    static void Fluorescence_MyCustomDrawCallback(ControlRef browser, DataBrowserItemID item,
                                                  DataBrowserPropertyID property, DataBrowserItemState state,
                                                  const Rect* cell, SInt16 depth, Boolean colour);

    bool CellEditing() const { return cellEditing_; }

private:
    // The time lapse quantity a field or arrow belongs to.
    enum class Quantity { None, Total, Interval, Images };
    static Quantity QuantityOf(SInt32 number);
    void TimeLapse_Hit(SInt32 number);  // 420, 421, 430, 440 and the lock buttons
    // The part (or N) a field holds into the group, then the dependent computation; the old value
    // comes back when it fails. False when the number does not fit the field or the computation failed.
    bool TimeLapse_TakeField(SInt32 number, int64_t value);
    void TimeLapse_QuantityToWindow(Quantity q);
    void TimeLapse_Step(Quantity q, ControlPartCode part);
    void ColourPick(CPrefsVal_RGBColor& value, PicHandle& picture, SInt32 button);
    void SetSwatch(PicHandle& picture, SInt32 button, const RGBColor& colour);
    void SetFontPanelToMeasurementFont(EventTargetRef target);
    static CPrefsWindow* FromControl(ControlRef control);
    void FillAll();

    PrefsMode mode_ = 1;
    EventHandlerUPP timeKeyHandler_ = nullptr;
    ControlActionUPP overexposureAction_ = nullptr, underexposureAction_ = nullptr;
    ControlActionUPP totalAction_ = nullptr, intervalAction_ = nullptr, imagesAction_ = nullptr;
    ControlKeyFilterUPP timeKeyFilter_ = nullptr;
    ControlActionUPP lineSizeAction_ = nullptr, subdivisionsAction_ = nullptr;
    ControlEditTextValidationUPP timeValidator_ = nullptr;
    PicHandle overexposurePicture_ = nullptr, underexposurePicture_ = nullptr, detailRectPicture_ = nullptr;
    PicHandle lineColorPicture_ = nullptr, fontColorPicture_ = nullptr;
    CApplicationCallbackIF* application_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    ControlRef filterList_ = nullptr;
    bool cellEditing_ = false;
    DataBrowserItemDataUPP itemDataUPP_ = nullptr;
    DataBrowserItemNotificationUPP itemNotificationUPP_ = nullptr;
    DataBrowserDrawItemUPP drawItemUPP_ = nullptr;
};

// The folder texts and buttons the acquisition and time lapse pages share: the alias's folder, or the
// default folder when it does not resolve.
void ShowFolderTarget(WindowRef window, SInt32 number, Handle alias);
void ChooseFolderTarget(CPrefsVal_Handle& target);
void OpenFolderTarget(Handle alias);
