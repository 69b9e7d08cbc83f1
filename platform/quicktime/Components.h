#pragma once

// Component Manager stand-in: one process-wide registry of components (graphics exporters 'grex',
// the standard image compression dialog 'scdi'/'imag'), found, described, opened and asked in
// registry order. The header compiles as C.

#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacTypes.h"

#if defined(QUICKTIME_BUILD)
#define QUICKTIME_EXPORT __attribute__((visibility("default")))
#else
#define QUICKTIME_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;
typedef SInt32 ComponentResult;

typedef struct ComponentDescription {
    OSType componentType;          // 0 matches any
    OSType componentSubType;       // 0 matches any
    OSType componentManufacturer;  // 0 matches any
    UInt32 componentFlags;
    UInt32 componentFlagsMask;     // the flag bits that must equal componentFlags
} ComponentDescription;

enum {
    badComponentInstance = (SInt32)0x80008001,
    badComponentSelector = (SInt32)0x80008002,
    invalidComponentID = -3000
};

// Looks on from `aComponent` (NULL: from the start) for the next component matching `looking`
// (NULL matches every one); NULL when there is none.
QUICKTIME_EXPORT Component FindNextComponent(Component aComponent, ComponentDescription* looking);
QUICKTIME_EXPORT long CountComponents(ComponentDescription* looking);
// Fills the description (mask 0) and, for non-NULL handles, the name and information as Pascal
// strings (the handles are resized); the icon handle is emptied. invalidComponentID for a component
// that is not registered, memFullErr when a handle cannot grow.
QUICKTIME_EXPORT OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle componentName,
                                        Handle componentInfo, Handle componentIcon);
// A new instance (NULL for an unregistered component).
QUICKTIME_EXPORT ComponentInstance OpenComponent(Component aComponent);
QUICKTIME_EXPORT OSErr OpenAComponent(Component aComponent, ComponentInstance* ci);
// An instance of the first component of that type and subtype whose flags say it is no base
// component (subtype 0: any); NULL, or invalidComponentID, when none is registered.
QUICKTIME_EXPORT ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
QUICKTIME_EXPORT OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci);
// badComponentInstance for NULL or an instance already closed.
QUICKTIME_EXPORT OSErr CloseComponent(ComponentInstance ci);
// 1 when the instance implements the selector, else 0 (also for a bad instance).
QUICKTIME_EXPORT ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 ftnNumber);
QUICKTIME_EXPORT ComponentResult ComponentFunctionImplemented(ComponentInstance ci, SInt16 ftnNumber);
// The component an instance was opened from (NULL for a bad instance).
QUICKTIME_EXPORT Component QTStandInComponentOfInstance(ComponentInstance ci);

#ifdef __cplusplus
}
#endif
