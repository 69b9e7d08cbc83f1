#pragma once
// The one document window of the capture application. Its two modes show the live view (the live
// window's controls) or the gallery view (the gallery window's); it owns both mode objects, parents the
// four drawers and keeps one of them open at a time, moving itself so an opening drawer fits on the
// screen, routes control hits, context clicks, keys and mouse moves to the object of the current mode,
// and handles closing, quitting and a bus reset of the current camera. Main thread.

#include <functional>

#include "capture/framework/windows/CWindow.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CCamera;
class CCameraDrawer;
class CCameraManager;
class CFluorescenceDrawer;
class CGalleryWindow;
class CLiveWindow;
class CMeasurementDrawer;
class CModels;
class CPrefsIF;
class CTimeLapseDrawer;

enum MainWindowMode : SInt32 { kMainWindowModeLive = 1, kMainWindowModeGallery = 2 };

class CMainWindow : public CWindow {
public:
    using LiveWindowMaker = std::function<CLiveWindow*(CApplicationCallbackIF&, CAppPrefs&, CPrefsIF&, CModels&,
                                                       CCameraManager&, CCameraDrawer&, CMeasurementDrawer&,
                                                       CFluorescenceDrawer&, CTimeLapseDrawer&, WindowRef)>;
    using GalleryWindowMaker =
        std::function<CGalleryWindow*(CApplicationCallbackIF&, CAppPrefs&, CPrefsIF&, CFluorescenceDrawer&, WindowRef)>;

    // The application's one main window, made on first use and destroyed at process exit.
    static CMainWindow& GetInstance();
    CMainWindow();
    ~CMainWindow() override;

    // What Init builds the mode objects with (null: the application's own classes); tests put recording
    // ones in.
    static void SetModeObjectMakers(LiveWindowMaker live, GalleryWindowMaker gallery);

    // Keeps the references (not owned), builds both mode objects (dropping earlier ones), parents the
    // drawers and takes bounds and mode from the application preferences.
    void Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
              CCameraManager& cameraManager, CCameraDrawer& cameraDrawer, CMeasurementDrawer& measurementDrawer,
              CFluorescenceDrawer& fluorescenceDrawer, CTimeLapseDrawer& timeLapseDrawer);
    void StartMainWindow();
    void StopMainWindow();
    // Closes the drawers and stores bounds, prefix and description into the preferences.
    void Exit();

    // Leaving the gallery can be refused (the mode selectors then show the gallery again).
    void SetMode(MainWindowMode mode);
    MainWindowMode GetMode() const { return mode_; }

    // ---- camera
    void StartCamera();
    void StopCamera();
    void CameraRemoved();
    // The bus-reset message as a sheet, then the event loop quits.
    void ContinueCamera(CCamera* camera);
    void HaltLiveImage();
    void StartLiveImage();

    void ResetWindow();
    // 1 when the application may quit, 0 when the gallery refused.
    unsigned char HandleQuit();
    void HandleSelectAll();
    OSStatus HandleKey(EventRef event) override;
    OSStatus HandleMouseMoved(EventRef event) override;

    // ---- drawers
    void Handle_Button_CameraDrawer();
    void Handle_Button_MeasurementDrawer();
    void Handle_Button_FluorescenceDrawer();
    void Handle_Button_TimeLapseDrawer();
    void ResetDrawerButton_Camera();
    void ResetDrawerButton_Measurement();
    void ResetDrawerButton_Fluorescence();
    void ResetDrawerButton_TimeLapse();
    void SetDrawerButton_Fluorescence();
    // Moves the window left (and narrows it at the screen's left edge) so the drawer fits beside it.
    void ReduceWindow(WindowRef drawer);
    // Back to where the window stood before, unless the user moved or resized it since.
    void ExpandWindow();
    bool IsReduced() const { return reduced_; }

    CLiveWindow* GetLiveWindow() const { return liveWindow_; }
    CGalleryWindow* GetGalleryWindow() const { return galleryWindow_; }

    // The result of a hit on a control of the window: noErr when it has an action, else eventNotHandledErr.
    OSStatus HandleControlHit(ControlRef control);

private:
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus ContextMenuHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus WindowCloseHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus KeyHandler(EventHandlerCallRef call, EventRef event, void* data);

    void BuildViews();
    void SetModeFromControl(SInt32 value);
    void ShowModeSelectors(SInt32 value);
    void StorePrefixAndDescription();
    void HandleDrawerButton(WindowRef drawer);
    // The four drawers' windows, in parenting order (null for a drawer not given yet).
    void DrawerWindows(WindowRef out[4]) const;
    void CloseVisibleDrawer(WindowRef drawer);

    CLiveWindow* liveWindow_ = nullptr;
    CGalleryWindow* galleryWindow_ = nullptr;
    EventHandlerUPP prefixKeyHandler_ = nullptr;
    MainWindowMode mode_ = kMainWindowModeLive;
    bool reduced_ = false;
    Rect savedBounds_{};
    Rect openedBounds_{};
    CApplicationCallbackIF* application_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    CModels* models_ = nullptr;
    CCameraManager* cameraManager_ = nullptr;
    CCameraDrawer* cameraDrawer_ = nullptr;
    CMeasurementDrawer* measurementDrawer_ = nullptr;
    CFluorescenceDrawer* fluorescenceDrawer_ = nullptr;
    CTimeLapseDrawer* timeLapseDrawer_ = nullptr;
};
