#pragma once
// The application's own Carbon events: class 'ZQAM', posted without parameters (the handler asks the
// object that posted for what it needs).

#include "platform/carbon/CarbonEvents.h"

inline constexpr UInt32 kEventClassOrvanta = 0x5A51414D;       // 'ZQAM'
inline constexpr UInt32 kEventKindLiveFrame = 0x4C495645;      // 'LIVE' a new live frame is ready
inline constexpr UInt32 kEventKindCaptured = 0x43415054;       // 'CAPT' a still image has arrived
inline constexpr UInt32 kEventKindToGallery = 0x464C5347;      // 'FLSG' the main window to gallery mode
inline constexpr UInt32 kEventKindToLive = 0x464C534C;         // 'FLSL' the main window to live mode
inline constexpr UInt32 kEventKindSaveMerged = 0x464C5341;     // 'FLSA' save the merged fluorescence image
inline constexpr UInt32 kEventKindFluorescenceSet = 0x464C5550;  // 'FLUP' the fluorescence set changed
inline constexpr UInt32 kEventKindIntensity = 0x464C5549;      // 'FLUI' a channel's intensity changed

// Posts the event to the main queue at low priority, stamped now. Any thread.
void MyPostEvent(unsigned long eventClass, unsigned long eventKind);
