#pragma once

// Graphics exporters and the standard image compression dialog: what the registry and the settings
// need (writing images comes later). Settings travel as atom containers: handles whose bytes are
// atoms {32-bit size, 32-bit type, payload}, big-endian, one root atom 'sean' holding one atom per
// value (32-bit payload each). They are opaque to callers; a container this stand-in wrote reads
// back to the same settings, and anything malformed is refused with paramErr leaving the settings
// as they were. The header compiles as C.

#include "platform/carbon/Resources.h"
#include "platform/quicktime/Components.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef Handle QTAtomContainer;
typedef ComponentInstance GraphicsExportComponent;
typedef ComponentInstance ComponentInstanceSC;  // the standard compression dialog
typedef void* ModalFilterYDUPP;

enum {
    GraphicsExporterComponentType = 0x67726578,  // 'grex'
    graphicsExporterIsBaseExporter = 1u << 0,
    graphicsExporterCanTranscode = 1u << 1,
    graphicsExporterUsesImageCompressor = 1u << 2
};

enum {
    kQTFileTypeTIFF = 0x54494646,       // 'TIFF'
    kQTFileTypePNG = 0x504E4766,        // 'PNGf'
    kQTFileTypeJPEG = 0x4A504547,       // 'JPEG'
    kQTFileTypeBMP = 0x424D5066,        // 'BMPf'
    kQTFileTypePicture = 0x50494354,    // 'PICT'
    kQTFileTypeMacPaint = 0x504E5447,   // 'PNTG'
    kQTFileTypeTargaImage = 0x54504943, // 'TPIC'
    kQTFileTypeSGIImage = 0x2E534749,   // '.SGI'
    kQTFileTypeQuickTimeImage = 0x71746966 // 'qtif'
};

// Selectors, for CallComponentCanDo.
enum {
    kGraphicsExportGetDefaultFileTypeAndCreatorSelect = 0x0007,
    kGraphicsExportGetDefaultFileNameExtensionSelect = 0x0008,
    kGraphicsExportRequestSettingsSelect = 0x000B,
    kGraphicsExportSetSettingsFromAtomContainerSelect = 0x000C,
    kGraphicsExportGetSettingsAsAtomContainerSelect = 0x000D,
    kGraphicsExportGetDepthSelect = 0x0044,
    kGraphicsExportSetDepthSelect = 0x0043
};

// The file type and creator the exporter writes ('TIFF'/'ogle', ...). paramErr for NULL outputs.
QUICKTIME_EXPORT ComponentResult GraphicsExportGetDefaultFileTypeAndCreator(GraphicsExportComponent ci,
                                                                            OSType* fileType, OSType* fileCreator);
// The file name extension as a four-character code padded with blanks ('tif ', 'png ', 'jpg ', 'bmp ').
QUICKTIME_EXPORT ComponentResult GraphicsExportGetDefaultFileNameExtension(GraphicsExportComponent ci,
                                                                           OSType* fileNameExtension);
// The exporter's settings dialog (on screen: the window below; headless: the modal request "exporter-settings", whose object is a
// QTStandInSettingsDialog the responder may edit; answer 1 confirms, anything else cancels).
// noErr with the new settings kept, userCanceledErr leaving them, paramErr when an edited value is
// out of range (settings unchanged); badComponentSelector from an exporter without settings.
QUICKTIME_EXPORT ComponentResult GraphicsExportRequestSettings(GraphicsExportComponent ci,
                                                               ModalFilterYDUPP filterProc, void* yourDataProc);
QUICKTIME_EXPORT ComponentResult GraphicsExportSetSettingsFromAtomContainer(GraphicsExportComponent ci,
                                                                            QTAtomContainer qtAtomContainer);
// A new handle the caller disposes of.
QUICKTIME_EXPORT ComponentResult GraphicsExportGetSettingsAsAtomContainer(GraphicsExportComponent ci,
                                                                          QTAtomContainer* qtAtomContainer);
// QuickTime depth codes: 1, 2, 4, 8, 16, 24, 32 colour; 34, 36, 40 grey. badComponentSelector from an
// exporter without settings, paramErr for a depth the exporter cannot write.
QUICKTIME_EXPORT ComponentResult GraphicsExportGetDepth(GraphicsExportComponent ci, long* depth);
QUICKTIME_EXPORT ComponentResult GraphicsExportSetDepth(GraphicsExportComponent ci, long depth);

// ---- Standard image compression ('scdi', 'imag') ----
enum {
    StandardCompressionType = 0x73636469,          // 'scdi'
    StandardCompressionSubTypeImage = 0x696D6167,  // 'imag'
    scSpatialSettingsType = 0x73707470,            // 'sptl'
    scUserCancelled = 1
};
enum {
    scPreferCropping = 1 << 0,
    scPreferScaling = 1 << 1,
    scPreferScalingAndCropping = scPreferScaling | scPreferCropping,
    scDontDetermineSettingsFromTestImage = 1 << 2
};
enum { codecMinQuality = 0x000, codecLowQuality = 0x100, codecNormalQuality = 0x200, codecHighQuality = 0x300,
       codecMaxQuality = 0x3FF, codecLosslessQuality = 0x400 };

typedef struct SCSpatialSettings {
    OSType codecType;  // 'jpeg' or 'png '
    void* codec;       // always NULL here
    SInt16 depth;      // 24 colour, 40 grey
    UInt32 spatialQuality;
} SCSpatialSettings;

// Keeps the picture for the dialog's preview (NULL: none); the handle stays the caller's.
QUICKTIME_EXPORT ComponentResult SCSetTestImagePictHandle(ComponentInstanceSC ci, PicHandle testPict, Rect* testRect,
                                                          SInt16 testFlags);
// The dialog (headless: the modal request "compression-settings", as above; on screen: the window below).
// noErr, or scUserCancelled leaving the settings; paramErr for an out-of-range edit.
QUICKTIME_EXPORT ComponentResult SCRequestImageSettings(ComponentInstanceSC ci);
QUICKTIME_EXPORT ComponentResult SCSetSettingsFromAtomContainer(ComponentInstanceSC ci, QTAtomContainer settings);
QUICKTIME_EXPORT ComponentResult SCGetSettingsAsAtomContainer(ComponentInstanceSC ci, QTAtomContainer* settings);
// scSpatialSettingsType: an SCSpatialSettings; any other type: badComponentSelector.
QUICKTIME_EXPORT ComponentResult SCGetInfo(ComponentInstanceSC ci, OSType infoType, void* info);

// What a settings dialog shows and edits (headless: the modal request's object).
typedef struct QTStandInSettingsDialog {
    OSType component;    // the exporter's subtype, or 'imag' for the compression dialog
    long depth;          // depth code
    long quality;        // JPEG and compression: 0 .. 1023
    OSType compression;  // TIFF: 'none', 'lzw ', 'pack'; compression dialog: 'jpeg', 'png '
    long interlace;      // PNG: 0 or 1
    Boolean hasTestImage;
    SInt16 testFlags;
} QTStandInSettingsDialog;

// On screen (no modal responder): the window's controls, ControlIDs {kQTStandInSettingsSignature, id}.
enum { kQTStandInSettingsSignature = 0x71747364 }; // 'qtsd'
enum {
    kQTStandInSettingsDepthID = 1,       // edit text: the depth code
    kQTStandInSettingsQualityID = 2,     // edit text: 0 .. 1023, when the component has a quality
    kQTStandInSettingsCompressionID = 3, // edit text: the code ("none", "lzw", "jpeg", ...), when it has one
    kQTStandInSettingsInterlaceID = 4,   // check box, when it has interlacing
    kQTStandInSettingsCancelID = 5,
    kQTStandInSettingsOKID = 6
};

#ifdef __cplusplus
}
#endif
