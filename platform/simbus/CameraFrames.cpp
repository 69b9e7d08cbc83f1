/*
 * Turns the feature values held per frame type into frame geometry, renders frames from it, and
 * answers the host's frame requests. An open request fixes the channel and the packet count per
 * type, a start request builds the sequence of types, and nextFrame then walks that sequence one
 * frame per call until it ends, is aborted or the transfer is dropped. Set requests stage feature
 * values and commit them together, and geometry is worked out afresh from the committed values for
 * each use. Packet counts are the exception: they stay as the open request computed them.
 */
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/FrameHeader.h"
#include "platform/simbus/Wire.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <cstring>

namespace simbus {

using wire::getLe16;
using wire::putLe16;

const FeatureDef* CameraCore::feature(uint8_t id) const {
    for (const auto& f : features_)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Feature 0x30 holds the low 16 bits and 0x31 the high 16: values 0x1000 and 0x0001 give 0x11000.
uint32_t CameraCore::exposure(int type) const {
    return uint32_t(value(type, 0x30)) | (uint32_t(value(type, 0x31)) << 16);
}

// A window takes four consecutive ids from its base: x start, x end, y start, y end, with the ends
// exclusive, so 16 to 1296 is 1280 columns. Over-scan wins over high speed when both bits are set,
// and it alone widens the limits to the full sensor size. Without the window features the model's
// size stands in.
FrameGeometry CameraCore::geometry(int type) const {
    FrameGeometry g;
    const uint16_t f0 = feature(0x00) ? value(type, 0x00) : 0;
    const bool overScan = (f0 & 1) && feature(0x48);
    const bool highSpeed = feature(0x10) && (value(type, 0x10) & 1) && feature(0x44);
    const uint8_t base = overScan ? 0x48 : highSpeed ? 0x44 : 0x40;
    const int limW = overScan ? std::max(model_.fullWidth, model_.width) : model_.width;
    const int limH = overScan ? std::max(model_.fullHeight, model_.height) : model_.height;
    if (feature(base) && feature(uint8_t(base + 3))) {
        int xs = value(type, base), xe = value(type, uint8_t(base + 1));
        int ys = value(type, uint8_t(base + 2)), ye = value(type, uint8_t(base + 3));
        // Half-line mode: the host sends window-1 rows halved.
        if (base == 0x40 && feature(0x34) && value(type, 0x34) == 2) {
            ys *= 2;
            ye *= 2;
        }
        // The start is limited first, then the end is clamped between it and the limit, which
        // keeps std::clamp's bounds in order and the size from going negative. With a limit of
        // 1000, a window of 1200 to 800 becomes 1000 to 1000, an empty one.
        xs = std::min(xs, limW);
        xe = std::clamp(xe, xs, limW);
        ys = std::min(ys, limH);
        ye = std::clamp(ye, ys, limH);
        g.x = xs;
        g.y = ys;
        g.width = xe - xs;
        g.height = ye - ys;
        g.windowSet = true;
    } else {
        g.width = model_.width;
        g.height = model_.height;
    }
    if (feature(0x01)) {
        const uint16_t f1 = value(type, 0x01);
        // Bits 12 to 15 bin horizontally and bits 8 to 11 vertically: 0x2100 gives 2 by 1. Zero
        // counts as 1, which also protects the divisions below.
        g.binX = std::max(1, (f1 >> 12) & 0xF);
        g.binY = std::max(1, (f1 >> 8) & 0xF);
    }
    // Incomplete bins at the edge are dropped: 101 columns binned by 2 give 50.
    g.outWidth = g.width / g.binX;
    g.outHeight = g.height / g.binY;
    g.bytesPerPixel = ((f0 >> 5) & 3) == 2 ? 1 : 2;
    g.headerBytes = size_t(std::max(settings_.headerWords, 0)) * 2;
    g.frameBytes = g.headerBytes + size_t(g.outWidth) * size_t(g.outHeight) * size_t(g.bytesPerPixel);
    g.frameRows = g.outHeight;
    g.sequenceKind = settings_.headerSequenceKind;
    g.firstRow = g.y;
    g.rowLimit = limH;
    return g;
}

// Starts from the whole window and narrows it to the rows of one frame. Only the row fields, the
// numbering and frameBytes change; y, height and outHeight keep the window's values.
FrameGeometry CameraCore::frameGeometry(int type, int sequenceIndex) const {
    FrameGeometry g = geometry(type);
    g.frameIndex = sequenceIndex;
    int rows = g.outHeight; // the window's rows (after binning) that the frames of one image share
    if (model_.framesPerImage == 2) {
        g.rowStep = 2;
        // Rows of the window are sensor rows when not binned: frame 0 starts on the first even one.
        g.rowStart = (sequenceIndex + (g.binY == 1 ? (g.y & 1) : 0)) & 1;
    } else if (model_.framesPerImage == 5 && feature(0x10)) {
        const uint16_t f10 = value(type, 0x10);
        const int timing = (f10 >> 8) & 7;
        const int position = (f10 >> 5) & 7;
        // The position comes from the feature value, not from sequenceIndex: 0x0540 is timing 5,
        // position 2, so the frame carries window rows 1, 6, 11 and so on.
        if (timing == 5 && position >= 1 && position <= 5) {
            g.rowStep = 5;
            g.rowStart = position - 1;
            g.frameIndex = position;
            g.sequenceKind = 5;
            if (g.windowSet) {
                // The host gives this mode's window rows divided by five: the window starts at sensor row 5y and
                // each of the five frames carries as many rows as the window has.
                g.firstRow = std::min(5 * g.y, g.rowLimit);
                // Unbinned, with y = 20, 100 rows and a limit of 1000, the image starts at sensor
                // row 100 and spans 500 rows, 100 for each of the five frames. Near the limit the
                // span is cut short.
                rows = std::min(5 * g.outHeight, g.rowLimit - g.firstRow);
            }
        }
    }
    // Rounds up so that a last partial step still counts: 7 rows from row 1 in steps of 5 give 2
    // frame rows, 1 and 6. Too few rows to reach rowStart give none.
    g.frameRows = rows > g.rowStart ? (rows - g.rowStart + g.rowStep - 1) / g.rowStep : 0;
    g.frameBytes = g.headerBytes + size_t(g.outWidth) * size_t(g.frameRows) * size_t(g.bytesPerPixel);
    return g;
}

// Frames of one image can differ in size: 7 rows split between two frames as 4 and 3, and the
// packets must hold the larger.
size_t CameraCore::maxFrameBytes(int type) const {
    size_t bytes = 0;
    for (int i = 0; i < std::max(model_.framesPerImage, 1); ++i)
        bytes = std::max(bytes, frameGeometry(type, i).frameBytes);
    return bytes;
}

std::vector<uint8_t> CameraCore::renderFrame(int type, uint64_t frameNumber, int sequenceIndex) {
    std::vector<uint8_t> out;
    renderFrameInto(type, frameNumber, sequenceIndex, out, 0);
    return out;
}

void CameraCore::renderFrameInto(int type, uint64_t frameNumber, int sequenceIndex, std::vector<uint8_t>& out,
                                 size_t total) {
    const FrameGeometry g = frameGeometry(type, sequenceIndex);
    // Header and pixels are written whole; only the padding needs clearing.
    out.resize(std::max(g.frameBytes, total));
    std::fill(out.begin() + long(g.frameBytes), out.end(), uint8_t{0});
    const bool eightBit = g.bytesPerPixel == 1;
    FrameHeaderFields h;
    h.version = eightBit && settings_.eightBitHeaderVersion != 0 ? settings_.eightBitHeaderVersion
                                                                 : settings_.headerVersion;
    h.lengthWords = settings_.headerWords;
    h.frameValue = frameNumber;
    h.exposure = exposure(type);
    h.roiX = g.x;
    h.roiY = g.y;
    h.roiWidth = g.width;
    h.roiHeight = g.height;
    if (eightBit) {
        // The pixels are the top eight bits of each sample (Sensor::render), which the host's reading calls
        // reduce-8 mode 2; the headers that say 8 bits carry that mode in their phase field.
        h.phase = 2;
    } else if (!model_.monochrome()) {
        // An odd window row flips bit 1 of the colour phase and an odd column flips bit 0, since
        // the window then starts on another pixel of the pattern. Model phase 0 with x = 1, y = 0
        // gives 1, which the header carries as 2.
        const int phase = model_.bayerPhase() ^ (((g.y & 1) << 1) | (g.x & 1));
        h.phase = phase + 1;
    }
    h.eightBit = eightBit;
    h.frameIndex = g.frameIndex;
    h.sequenceFlag = model_.framesPerImage > 1;
    h.sequenceKind = g.sequenceKind;
    if (g.headerBytes)
        encodeFrameHeader(h, out.data(), g.headerBytes);
    RenderRequest rq;
    rq.x = g.x;
    rq.y = g.y;
    rq.width = g.width;
    rq.height = g.height;
    rq.binX = g.binX;
    rq.binY = g.binY;
    rq.bytesPerPixel = g.bytesPerPixel;
    rq.exposure = h.exposure;
    const uint16_t gain = feature(0x05) ? value(type, 0x05) : 0;
    // The feature counts in hundredths, so 250 multiplies the configured sensor gain by 2.5. Zero
    // or an absent feature means a factor of 1.
    rq.gain = settings_.sensor.gain * (gain ? gain / 100.0 : 1.0);
    rq.frame = frameNumber;
    // An empty window or frame still has its header and padding; there are just no pixels to
    // render.
    if (g.outWidth <= 0 || g.frameRows <= 0)
        return;
    const SensorSettings* sensor = &settings_.sensor;
    SensorSettings shifted;
    if (piezo_.fitted) {
        // The piezo shift goes into a copy, because subtracting it from settings_ would add up
        // from frame to frame.
        shifted = settings_.sensor;
        const auto [dx, dy] = piezoShift(type);
        shifted.shiftX -= dx;
        shifted.shiftY -= dy;
        sensor = &shifted;
    }
    if (g.rowStep == 1) {
        sensor_.render(*sensor, rq, out.data() + g.headerBytes);
        return;
    }
    // A frame of every n-th row: the rows as the whole window renders them (noise is seeded per row).
    const size_t rowBytes = size_t(g.outWidth) * size_t(g.bytesPerPixel);
    // One request covers binY sensor rows and so yields one output row. With firstRow 100, binY 2,
    // rowStart 1 and rowStep 2, the requests start at sensor rows 102, 106, 110.
    rq.height = g.binY;
    for (int k = 0; k < g.frameRows; ++k) {
        rq.y = g.firstRow + (g.rowStart + k * g.rowStep) * g.binY;
        sensor_.render(*sensor, rq, out.data() + g.headerBytes + size_t(k) * rowBytes);
    }
}

// Clearing open_ along with the channel means that a start is refused until the host opens again.
// Feature values, repetitions and the frame counter are kept.
void CameraCore::dropTransfer() {
    streaming_ = false;
    channel_ = -1;
    openWanted_ = false;
    open_.clear();
}

// Picks the type at the current sequence position, fills the frame, applies faults, keeps a copy
// if asked and only then advances the counters. The end is noticed on the call after the last
// frame, which returns false and clears streaming_.
bool CameraCore::nextFrame(Frame& out) {
    if (!streaming_ || sequence_.empty()) {
        streaming_ = false;
        return false;
    }
    if (!endless_ && cyclesLeft_ <= 0) {
        streaming_ = false;
        return false;
    }
    const int type = sequence_[seqPos_];
    size_t packets = 0;
    for (const auto& e : open_)
        if (e.type == type) {
            packets = e.packets;
            break;
        }
    // An explicit sequence may name a type whose repetition count is 0; it is then sent once.
    const int reps = std::max<int>(1, reps_[size_t(type)]);
    const size_t size = settings_.packetSize;
    out.typeIndex = type;
    out.repetition = repDone_ + 1;
    // This number runs on across starts, while acquisitionFrames_ restarts at 0 so that each
    // acquisition begins with the first frame of an image.
    out.number = frameCounter_++;
    out.packets = packets;
    // Frames of a multi-frame image follow each other; the header numbers them from 0.
    const int seqIndex = model_.framesPerImage > 1 ? int(acquisitionFrames_ % uint64_t(model_.framesPerImage)) : 0;
    ++acquisitionFrames_;
    // A blob fault for this frame number takes precedence over the configured blob, and either one
    // replaces rendering altogether.
    if (auto f = takeFault(Fault::Kind::FrameBlob, int64_t(out.number))) {
        out.bytes = f->blob;
        out.frameBytes = out.bytes.size();
    } else if (!settings_.frameBlob.empty()) {
        out.bytes = settings_.frameBlob;
        out.frameBytes = out.bytes.size();
    } else {
        renderFrameInto(type, out.number, seqIndex, out.bytes, packets * size);
        out.frameBytes = frameGeometry(type, seqIndex).frameBytes;
    }
    // A blob may be longer than the opened packets; the excess is cut off below, so it must not be
    // counted here.
    out.frameBytes = std::min(out.frameBytes, packets * size);
    // Overwrites the first word of the frame, blob or rendered. It comes before the copy below so
    // that the kept frame matches what is sent.
    if (auto f = takeFault(Fault::Kind::HeaderWord, int64_t(out.number)); f && out.bytes.size() >= 2)
        putLe16(out.bytes.data(), uint32_t(f->value));
    if (settings_.keptFrames > 0) {
        // A loop rather than a single removal, so the queue also shrinks when keptFrames has been
        // lowered.
        while (kept_.size() >= settings_.keptFrames)
            kept_.pop_front();
        KeptFrame k;
        k.number = out.number;
        k.typeIndex = type;
        k.sequenceIndex = seqIndex;
        k.geometry = frameGeometry(type, seqIndex);
        k.bytes.assign(out.bytes.begin(), out.bytes.begin() + long(std::min(out.frameBytes, out.bytes.size())));
        kept_.push_back(std::move(k));
    }
    // The packet count of the open answer holds even when features changed since.
    out.bytes.resize(packets * size, 0);
    // Repetitions advance fastest, then the sequence position, then the cycle. Types 3 and 7 with
    // repetitions 2 and 1 over two cycles send 3, 3, 7, 3, 3, 7.
    if (++repDone_ >= reps) {
        repDone_ = 0;
        if (++seqPos_ >= sequence_.size()) {
            seqPos_ = 0;
            if (!endless_)
                --cyclesLeft_;
        }
    }
    return true;
}

// Each four-byte entry is a little-endian value, a spare byte that is only logged, and the feature
// id; req[1] counts bytes, not entries. Returns 0 when accepted, 2 for a malformed request and 4
// for a value out of range, which leaves values_ unchanged.
uint8_t CameraCore::setFeatures(const uint8_t* req, size_t len) {
    const size_t n = req[1] / 4;
    const int type = req[2];
    const int mode = req[3];
    if (n > VLK_SET_FEATURES_MAX || type >= kFrameTypes || 4 + 4 * n > len)
        return 2;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* q = req + 4 + 4 * i;
        uint32_t v = getLe16(q);
        const uint8_t id = q[3];
        if (q[2])
            log("feature_byte2", id, std::to_string(q[2]));
        const FeatureDef* f = feature(id);
        if (!f)
            continue; // unknown ids are ignored
        // A position feature's range may be signed: a minimum above the maximum that is below it as int16.
        const bool signedRange = f->minimum > f->maximum && int16_t(f->minimum) <= int16_t(f->maximum);
        // With minimum 0xFF00 (-256) and maximum 0x0100 (256), 0xFFF0 is -16 and passes, while
        // 0x0200 is 512 and is outside.
        const bool outside = signedRange
                                 ? int16_t(v) < int16_t(f->minimum) || int16_t(v) > int16_t(f->maximum)
                                 : v < f->minimum || v > f->maximum;
        if (outside) {
            if (!settings_.clampFeatures)
                return 4;
            v = signedRange ? uint16_t(std::clamp<int>(int16_t(v), int16_t(f->minimum), int16_t(f->maximum)))
                            : std::clamp<uint32_t>(v, f->minimum, std::max(f->minimum, f->maximum));
        }
        // The mask applies after the range check, so bits the feature lacks are dropped silently.
        v &= f->mask;
        staged_[size_t(type)][id] = int32_t(v);
    }
    // Mode 1 only stages. Any other mode commits everything staged for this type, including
    // entries from earlier requests. Staged slots are 32 bits wide because -1 marks an empty one
    // and all 16-bit values are valid.
    if (mode != 1) {
        for (int id = 0; id < 256; ++id) {
            int32_t& s = staged_[size_t(type)][size_t(id)];
            if (s >= 0) {
                values_[size_t(type)][size_t(id)] = uint16_t(s);
                s = -1;
            }
        }
    }
    return 0;
}

// Builds only the data part of the answer and touches success only to refuse; the caller adds the
// record header.
std::vector<uint8_t> CameraCore::inquiry(const uint8_t* req, size_t len, uint8_t& success) {
    std::vector<uint8_t> data;
    const uint8_t sub = req[3];
    auto quad = [&](uint16_t v, uint8_t id) {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
        data.push_back(0);
        data.push_back(id);
    };
    switch (sub) {
    case VLK_INQUIRY_SUBACTIONS_2:
        if (settings_.offerCounts0A)
            data.push_back(VLK_INQUIRY_COUNTS);
        for (uint8_t b : {0x0B, 0x10, 0x11, 0x00, 0x01, 0x02, 0x03})
            data.push_back(b);
        break;
    case VLK_INQUIRY_SUBACTIONS:
        data = {0, 1, 0};
        break;
    case VLK_INQUIRY_COUNTS: {
        const size_t n = features_.size();
        data.resize(4);
        putLe16(data.data(), uint32_t(n));
        putLe16(data.data() + 2, uint32_t((n + VLK_FEATURE_IDS_PER_BLOCK - 1) / VLK_FEATURE_IDS_PER_BLOCK));
        break;
    }
    case VLK_INQUIRY_FEATURE_IDS: {
        // req[2] selects the block; one past the end of the list gives empty data.
        const size_t first = size_t(req[2]) * VLK_FEATURE_IDS_PER_BLOCK;
        for (size_t i = first; i < features_.size() && i < first + VLK_FEATURE_IDS_PER_BLOCK; ++i)
            // The first entry's value tells the feature count (the host sizes its list by it).
            quad(i == 0 ? uint16_t(features_.size()) : 0, features_[i].id);
        break;
    }
    default: {
        const size_t n = req[1];
        const int type = req[2];
        if (n > VLK_VALUE_INQUIRY_MAX || type >= kFrameTypes || 4 + n > len) {
            success = 2;
            return {};
        }
        // Answers one entry per requested id in request order. An unknown id gets 0 instead of
        // being skipped, so the positions still match.
        for (size_t i = 0; i < n; ++i) {
            const uint8_t id = req[4 + i];
            const FeatureDef* f = feature(id);
            uint16_t v = 0;
            if (f)
                v = sub == 1 ? f->minimum : sub == 2 ? f->maximum : sub == 3 ? f->mask : value(type, id);
            quad(v, id);
        }
        break;
    }
    }
    return data;
}

// Runs one request and wraps its result in a record of action, data length, zero and success code,
// followed by the data. A negative allocatedChannel means that none is available.
CameraCore::FrameAnswer CameraCore::frameRequest(const uint8_t* reqIn, size_t len, int allocatedChannel) {
    // Missing bytes of a short request read as zero.
    uint8_t req[VLK_FRAME_REQUEST_SIZE] = {};
    std::memcpy(req, reqIn, std::min<size_t>(len, sizeof req));
    // Later length checks run against the zero-filled buffer, not the bytes that arrived.
    len = sizeof req;
    const uint8_t action = req[0];
    log("frame_request", action);
    FrameAnswer ans;
    uint8_t success = 0;
    std::vector<uint8_t> data;
    if (personality_ != Personality::Application) {
        ans.answered = false; // the loader ignores frame requests
        return ans;
    }
    switch (action) {
    case VLK_FRM_ACTION_OPEN: {
        const size_t n = req[1];
        if (n > 44) {
            success = 2;
            break;
        }
        bool bad = false;
        for (size_t i = 0; i < n; ++i)
            bad |= req[4 + i] >= kFrameTypes;
        // Types are checked before a channel is taken, so a refused open does not hold one.
        if (bad) {
            success = 2;
            break;
        }
        // Opening again keeps the channel already held and replaces only the type list.
        if (channel_ < 0)
            channel_ = allocatedChannel;
        if (channel_ < 0) {
            success = 6;
            break;
        }
        open_.clear();
        data.resize(4);
        data[0] = uint8_t(channel_);
        data[1] = settings_.speedCode;
        putLe16(data.data() + 2, settings_.packetSize);
        for (size_t i = 0; i < n; ++i) {
            const int type = req[4 + i];
            const size_t bytes = maxFrameBytes(type);
            // Rounds up: 10000 bytes in packets of 4096 need 3.
            const size_t packets = (bytes + settings_.packetSize - 1) / settings_.packetSize;
            open_.push_back({type, packets});
            // Repetitions fill the top byte and packets the low 24 bits: 1 repetition and 3
            // packets make 0x01000003, sent as 03 00 00 01.
            const uint32_t q = (uint32_t(reps_[size_t(type)]) << 24) | uint32_t(packets & 0xFFFFFF);
            data.push_back(uint8_t(q));
            data.push_back(uint8_t(q >> 8));
            data.push_back(uint8_t(q >> 16));
            data.push_back(uint8_t(q >> 24));
        }
        break;
    }
    case VLK_FRM_ACTION_START: {
        if (channel_ < 0 || open_.empty()) {
            success = 1;
            break;
        }
        if (streaming_) {
            success = 1;
            break;
        }
        sequence_.clear();
        // With the flag the host's list is used in its own order, repeats included, but each type
        // must be open. Otherwise the open types with a nonzero repetition count run once per
        // cycle in ascending order.
        if (req[3] & VLK_FRM_START_FLAG_SEQUENCE) {
            const size_t n = std::min<size_t>(req[1], VLK_SEQUENCE_MAX);
            for (size_t i = 0; i < n; ++i) {
                const int t = req[4 + i];
                const bool opened =
                    std::any_of(open_.begin(), open_.end(), [&](const OpenEntry& e) { return e.type == t; });
                if (!opened) {
                    success = 2;
                    break;
                }
                sequence_.push_back(t);
            }
            if (success)
                break;
        } else {
            std::vector<int> types;
            for (const auto& e : open_)
                if (reps_[size_t(e.type)])
                    types.push_back(e.type);
            std::sort(types.begin(), types.end());
            types.erase(std::unique(types.begin(), types.end()), types.end());
            sequence_ = types;
        }
        endless_ = (req[3] & VLK_FRM_START_FLAG_ENDLESS) != 0;
        cyclesLeft_ = req[2];
        seqPos_ = 0;
        repDone_ = 0;
        acquisitionFrames_ = 0;
        // Nothing to send, or zero cycles without the endless flag, still answers success but does
        // not stream.
        streaming_ = !sequence_.empty() && (endless_ || cyclesLeft_ > 0);
        break;
    }
    case VLK_FRM_ACTION_ABORT:
        // Aborting leaves the channel and the open list in place, so the host can start again
        // without reopening.
        success = streaming_ ? 0 : VLK_FRM_ABORT_OK;
        streaming_ = false;
        break;
    case VLK_FRM_ACTION_SET:
        success = setFeatures(req, len);
        break;
    case VLK_FRM_ACTION_INQUIRY:
        data = inquiry(req, len, success);
        break;
    case VLK_FRM_ACTION_CLOSE:
        dropTransfer();
        break;
    default:
        success = 1;
        break;
    }
    // The fault replaces only the reported code; the action has already taken effect. A start
    // reported as failed this way also gets no start latency.
    if (auto f = takeFault(Fault::Kind::FrameSuccess, action))
        success = uint8_t(f->value);
    ans.record.assign(4, 0);
    ans.record[0] = action;
    if (auto f = takeFault(Fault::Kind::FrameWrongAction, action))
        ans.record[0] = uint8_t(f->value);
    ans.record[1] = uint8_t(data.size());
    ans.record[2] = 0;
    ans.record[3] = success;
    ans.record.insert(ans.record.end(), data.begin(), data.end());
    if (action == VLK_FRM_ACTION_START && success == 0)
        ans.delayMs = settings_.startLatencyMs;
    return ans;
}

} // namespace simbus
