#pragma once

// Sound Manager stand-in: SndPlay takes a 'snd ' resource's handle and, headless, only records that it
// was played (count and byte size), so tests can check it. Any thread.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SndChannel* SndChannelPtr;
typedef struct SndListResource* SndListPtr;
typedef SndListPtr* SndListHandle;

enum { badChannel = -205 };

// A NULL handle: nilHandleErr; a channel (this stand-in has none): badChannel.
CARBON_EXPORT OSErr SndPlay(SndChannelPtr chan, SndListHandle sndHandle, Boolean async);

CARBON_EXPORT long CarbonStandInSoundPlayCount(void);
// The byte size of the sound last played (0 before the first).
CARBON_EXPORT long CarbonStandInLastSoundSize(void);

#ifdef __cplusplus
}
#endif
