#pragma once

#include "platform/simbus/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simbus {

// A camera-level fault rule. `match` selects by command code, frame action, data id or frame
// number (-1: any); `skip` matching occurrences pass untouched, then `count` are hit (< 0:
// every one). `where` is a packet index or a write number where the kind needs one; `value`
// and `value2` are the kind's parameters.
struct Fault {
    enum class Kind {
        // commands (match: code)
        CommandError,      // value = error byte
        CommandWrongEcho,  // answer byte 0 = value
        CommandWrongId,    // id in the echoed header + value
        CommandWrongRange, // answer into range type value
        CommandDelay,      // value ms before the answer
        CommandNoAnswer,
        CommandTransportTimeout, // the host's write of the command gets no acknowledge
        ResponseLength,          // the response is value bytes long (131, 133)
        // frame requests (match: action)
        FrameSuccess,     // success byte = value
        FrameWrongAction, // echoed action = value
        FrameDelay,       // value ms
        FrameNoAnswer,
        FrameAnswerLength, // the answer is value bytes long (193)
        // data requests (match: data id)
        DataReadyCode,   // ready code value
        DataWrongId,     // echoed id + 1
        DataWrongSet,    // echoed set + 1
        DataReadyLength, // ready length value
        DataDelay,       // value ms before the ready message
        DataNeverReady,
        // frames (match: frame number counted from 0 since power-up)
        FrameStatusValue,  // status value, user status value2
        FrameStatusBefore, // status before packet `where`
        FrameStatusDelay,  // value ms after the last packet
        FrameStatusMissing,
        FrameStatusLength, // status written with value bytes (9)
        HeaderWord,        // header word 0 = value
        FrameBlob,         // the frame's bytes are `blob` (JPEG, DNG), zero-padded
        IsoDrop,           // packet `where` is not sent
        IsoDuplicate,      // packet `where` is sent twice
        IsoCorruptHeader,  // packet `where` carries header quadlet value
        IsoStall,          // value ms pause before packet `where`
        // ownership, FPGA and loader
        FlashWriteError, // the `where`-th 241 (from 1) answers error value (2 if 0)
        ValidateRefused, // 242 validate answers error 2
        LoaderTextWithout1394,
        FpgaFinishError,  // 112/0x80 answers error value (3 if 0), status 1
        FpgaBadBitstream, // the next bitstream fails the check
        // power (match: command code): the camera loses its power at the command, at the moment value2 names:
        // 0 on its arrival (it does nothing), 1 once it has run (no answer), 2 after its answer (a reboot it
        // starts never happens). Flash and valid mark survive; the power returns after value ms (0: when the
        // test calls powerOn) and the camera boots its application when the mark is set, else its loader.
        PowerLoss,
        // answers as a hostile or broken camera writes them
        CommandAnswerBytes, // answer bytes after the echoed header are `blob` (zero-padded, at most 128)
        FrameAnswerBytes,   // the frame answer record is `blob`, written with its own length (at least 1)
    };
    Kind kind = Kind::CommandError;
    int64_t match = -1;
    int64_t where = -1;
    int64_t value = 0;
    int64_t value2 = 0;
    int skip = 0;
    int count = 1;
    std::vector<uint8_t> blob;
};

SIMBUS_API const char* faultName(Fault::Kind k);

} // namespace simbus
