/* vexil_grab: takes one image from a camera on the bus and writes it as a 16-bit PGM file.
 *
 *   vexil_grab [-o file.pgm] [guid]
 *
 * Finds the cameras, connects the one named by its GUID (hexadecimal; the first one found without it), reads
 * the frame features of frame type 0, opens a frame transfer, takes one image and writes its pixels, behind the
 * camera's frame header, as a binary PGM with 16-bit samples. A camera whose frames cannot hold the whole
 * window sends its image as two fields, the even sensor rows first and the odd ones next: the program then
 * takes two frames and interleaves their rows. Uses only the public Vexil_* API. */
#include "vexilink/vexilink.h"

#include <errno.h>
#include <stdint.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxCameras = 64, kFrameWaitSeconds = 10, kMaxFields = 2 };

/* Feature ids of frame type 0: mode bits, binning, and the window's first and last columns and rows. */
enum { kFeatureMode = 0x00, kFeatureBinning = 0x01, kFeatureX0 = 0x40, kFeatureX1, kFeatureY0, kFeatureY1 };

struct Grab {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int wanted;   /* frames of the image */
    int received; /* frames so far */
    int finished;
    uint32_t status; /* of the last frame, or of the first that was not complete */
    Vexil_BUFFER* buffers[kMaxFields];
    int order[kMaxFields]; /* buffer index of frame i */
};

static void onFrame(uint32_t status, void* user, Vexil_BUFFER* buffer) {
    struct Grab* g = (struct Grab*)user;
    pthread_mutex_lock(&g->lock);
    if (!g->finished) {
        int index = -1;
        for (int i = 0; i < g->wanted; ++i)
            if (buffer && g->buffers[i]->address == buffer->address)
                index = i;
        g->status = status;
        if (index >= 0 && g->received < g->wanted)
            g->order[g->received++] = index;
        if (status != Vexil_FRAME_STATUS_END_TRANSFER || index < 0 || g->received == g->wanted) {
            g->finished = 1;
            pthread_cond_signal(&g->done);
        }
    }
    pthread_mutex_unlock(&g->lock);
}

/* 1 when the frames came within the wait, 0 otherwise. */
static int waitForFrame(struct Grab* g) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kFrameWaitSeconds;
    pthread_mutex_lock(&g->lock);
    int r = 0;
    while (!g->finished && r != ETIMEDOUT)
        r = pthread_cond_timedwait(&g->done, &g->lock, &until);
    const int finished = g->finished;
    pthread_mutex_unlock(&g->lock);
    return finished;
}

struct Geometry {
    uint32_t width, height, bytesPerPixel;
    uint32_t y0, binY; /* first sensor row and vertical binning: which rows are even */
};

/* The frame size from the current values of frame type 0. */
static Vexil_RES readGeometry(uint64_t guid, struct Geometry* out) {
    static const uint32_t ids[] = {kFeatureMode, kFeatureBinning, kFeatureX0, kFeatureX1, kFeatureY0, kFeatureY1};
    const uint32_t n = sizeof ids / sizeof ids[0];
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(n);
    if (!f)
        return Vexil_RES_NO_MEMORY;
    f->count = (int32_t)n;
    f->frame = 0; /* sub-code 0: current values; frame type 0 */
    for (uint32_t i = 0; i < n; ++i)
        f->entry[i].id = ids[i];
    const Vexil_RES r = Vexil_QueryFrame(guid, f);
    if (r == Vexil_RES_SUCCESS) {
        uint32_t v[6];
        for (uint32_t i = 0; i < n; ++i)
            v[i] = f->entry[i].value & 0xFFFFu;
        uint32_t binX = (v[1] >> 12) & 0xFu, binY = (v[1] >> 8) & 0xFu;
        if (binX == 0)
            binX = 1;
        if (binY == 0)
            binY = 1;
        out->width = v[3] > v[2] ? (v[3] - v[2]) / binX : 0;
        out->height = v[5] > v[4] ? (v[5] - v[4]) / binY : 0;
        out->bytesPerPixel = ((v[0] >> 5) & 3u) == 2 ? 1 : 2;
        out->y0 = v[4];
        out->binY = binY;
        printf("frame features: mode 0x%04" PRIx32 ", binning 0x%04" PRIx32 ", columns %" PRIu32 "..%" PRIu32
               ", rows %" PRIu32 "..%" PRIu32 "\n",
               v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    Vexil_Free(f);
    return r;
}

/* Bytes of the camera frame header in front of the pixels: marker word 0xFFFF, then the version, then the
 * length in 16-bit words. */
static size_t headerBytes(const uint8_t* frame, size_t bytes) {
    if (bytes < 6 || frame[0] != 0xFF || frame[1] != 0xFF)
        return 0;
    return (size_t)(frame[4] | frame[5] << 8) * 2;
}

/* 0 when written. Samples are little-endian in the frame, big-endian in the file. */
static int writePgm(const char* path, const uint8_t* pixels, const struct Geometry* g) {
    FILE* f = fopen(path, "wb");
    if (!f)
        return -1;
    int ok =
        fprintf(f, "P5\n%" PRIu32 " %" PRIu32 "\n%d\n", g->width, g->height, g->bytesPerPixel == 1 ? 255 : 65535) > 0;
    const size_t samples = (size_t)g->width * g->height;
    if (g->bytesPerPixel == 1) {
        ok = ok && fwrite(pixels, 1, samples, f) == samples;
    } else {
        uint8_t row[2 * 4096];
        for (size_t done = 0; ok && done < samples;) {
            const size_t n = samples - done < 4096 ? samples - done : 4096;
            for (size_t i = 0; i < n; ++i) {
                row[2 * i] = pixels[2 * (done + i) + 1];
                row[2 * i + 1] = pixels[2 * (done + i)];
            }
            ok = fwrite(row, 2, n, f) == n;
            done += n;
        }
    }
    if (fclose(f) != 0)
        ok = 0;
    return ok ? 0 : -1;
}

static int fail(const char* what, Vexil_RES r) {
    fprintf(stderr, "vexil_grab: %s failed: %d\n", what, (int)r);
    return 1;
}

/* Puts the frames of the image into `image` (width x height pixels): one whole frame, or two fields whose rows
 * alternate, the even sensor rows in the first. 0, or -1 when a frame does not hold its rows. */
static int assemble(uint8_t* const frames[kMaxFields], int count, uint32_t frameBytes, const struct Geometry* geo,
                    uint8_t* image) {
    const size_t rowBytes = (size_t)geo->width * geo->bytesPerPixel;
    /* Rows of the window are sensor rows when not binned. */
    const uint32_t firstOdd = geo->binY == 1 ? (geo->y0 & 1u) : 0;
    for (int i = 0; i < count; ++i) {
        const size_t header = headerBytes(frames[i], frameBytes);
        const uint32_t first = count == 1 ? 0 : ((uint32_t)i + firstOdd) & 1u;
        const uint32_t step = (uint32_t)count;
        const uint32_t rows = geo->height > first ? (geo->height - first + step - 1) / step : 0;
        printf("frame %d received: %zu header bytes, %" PRIu32 " rows\n", i, header, rows);
        if (header > frameBytes || (uint64_t)rows * rowBytes > frameBytes - header)
            return -1;
        for (uint32_t k = 0; k < rows; ++k)
            memcpy(image + (size_t)(first + k * step) * rowBytes, frames[i] + header + (size_t)k * rowBytes, rowBytes);
    }
    return 0;
}

/* Connected and transfer opened: takes the image and writes the file. */
static int grab(uint64_t guid, const char* path) {
    struct Geometry geo = {0, 0, 2, 0, 1};
    Vexil_RES r = readGeometry(guid, &geo);
    if (r != Vexil_RES_SUCCESS)
        return fail("reading the frame features", r);
    printf("frame type 0: %" PRIu32 " x %" PRIu32 " pixels, %" PRIu32 " bytes each\n", geo.width, geo.height,
           geo.bytesPerPixel);

    Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
    if (!seq)
        return fail("allocating the sequence", Vexil_RES_NO_MEMORY);
    seq->count = 1;
    seq->entry[0].index = 0;
    r = Vexil_OpenFrameTransfer(guid, seq);
    const uint32_t frameBytes = seq->entry[0].frameBytes;
    Vexil_Free(seq);
    if (r != Vexil_RES_SUCCESS)
        return fail("Vexil_OpenFrameTransfer", r);
    printf("transfer open: %" PRIu32 " bytes per frame\n", frameBytes);
    const uint64_t pixelBytes = (uint64_t)geo.width * geo.height * geo.bytesPerPixel;
    /* A frame too small for the window is a field. */
    const int fields = frameBytes < pixelBytes ? 2 : 1;
    if (fields == 2)
        printf("the camera sends its image in two fields\n");

    int result = 1;
    uint8_t* memory[kMaxFields] = {NULL, NULL};
    Vexil_BUFFER buffers[kMaxFields];
    int allocated = frameBytes != 0;
    for (int i = 0; i < fields; ++i) {
        memory[i] = frameBytes ? malloc(frameBytes) : NULL;
        allocated = allocated && memory[i] != NULL;
        buffers[i].address = memory[i];
        buffers[i].length = frameBytes;
    }
    uint8_t* image = pixelBytes && pixelBytes <= SIZE_MAX ? malloc((size_t)pixelBytes) : NULL;
    Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
    struct Grab g;
    memset(&g, 0, sizeof g);
    pthread_mutex_init(&g.lock, NULL);
    pthread_cond_init(&g.done, NULL);
    g.wanted = fields;
    if (!allocated || !p || (!image && pixelBytes)) {
        fail("allocating the frame buffer", Vexil_RES_NO_MEMORY);
    } else {
        Vexil_BUFFER* list[kMaxFields];
        for (int i = 0; i < fields; ++i) {
            list[i] = &buffers[i];
            g.buffers[i] = &buffers[i];
        }
        p->bufferCount = (uint32_t)fields;
        p->buffers = list;
        p->repeat = (uint32_t)fields;
        p->sequenceLength = 0;
        p->callback = onFrame;
        p->user = &g;
        r = Vexil_StartAcquisition(guid, p);
        if (r != Vexil_RES_SUCCESS) {
            fail("Vexil_StartAcquisition", r);
        } else if (!waitForFrame(&g)) {
            fprintf(stderr, "vexil_grab: no frame within %d s\n", kFrameWaitSeconds);
        } else if (g.status == Vexil_FRAME_STATUS_TRANSFER_ERROR) {
            fprintf(stderr, "vexil_grab: the frame was lost on the bus (status %" PRIu32 ", transfer error)\n",
                    g.status);
        } else if (g.status == Vexil_FRAME_STATUS_ABORT_TRANSFER) {
            fprintf(stderr, "vexil_grab: the camera aborted the frame (status %" PRIu32 ")\n", g.status);
        } else if (g.status != Vexil_FRAME_STATUS_END_TRANSFER || g.received != fields) {
            fprintf(stderr, "vexil_grab: the frame came with status %" PRIu32 "\n", g.status);
        } else {
            uint8_t* frames[kMaxFields] = {NULL, NULL};
            for (int i = 0; i < fields; ++i)
                frames[i] = memory[g.order[i]];
            if (geo.width == 0 || geo.height == 0 || assemble(frames, fields, frameBytes, &geo, image) != 0) {
                fprintf(stderr, "vexil_grab: the frame does not hold %" PRIu32 " x %" PRIu32 " pixels\n", geo.width,
                        geo.height);
            } else if (writePgm(path, image, &geo) != 0) {
                fprintf(stderr, "vexil_grab: cannot write %s: %s\n", path, strerror(errno));
            } else {
                printf("wrote %s\n", path);
                result = 0;
            }
        }
        Vexil_AbortAcquisition(guid);
    }
    Vexil_CloseFrameTransfer(guid);
    Vexil_Free(p);
    for (int i = 0; i < fields; ++i)
        free(memory[i]);
    free(image);
    pthread_cond_destroy(&g.done);
    pthread_mutex_destroy(&g.lock);
    return result;
}

int main(int argc, char** argv) {
    const char* path = "vexil_grab.pgm";
    uint64_t wanted = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else {
            char* end = NULL;
            errno = 0;
            wanted = strtoull(argv[i], &end, 16);
            if (errno != 0 || !end || *end != 0 || wanted == 0) {
                fprintf(stderr, "usage: vexil_grab [-o file.pgm] [guid]\n");
                return 2;
            }
        }
    }

    Vexil_RES r = Vexil_Init(NULL, NULL);
    if (r != Vexil_RES_SUCCESS)
        return fail("Vexil_Init", r);
    uint64_t guids[kMaxCameras];
    uint32_t count = kMaxCameras;
    r = Vexil_FindCameras(0, &count, guids);
    if (r != Vexil_RES_SUCCESS) {
        Vexil_Exit();
        return fail("Vexil_FindCameras", r);
    }
    printf("found %" PRIu32 " camera(s)\n", count);
    uint64_t guid = 0;
    for (uint32_t i = 0; i < count && i < kMaxCameras; ++i) {
        printf("  camera %" PRIu32 ": GUID %016" PRIx64 "\n", i, guids[i]);
        if (guid == 0 && (wanted == 0 || guids[i] == wanted))
            guid = guids[i];
    }
    int result = 1;
    if (guid == 0) {
        fprintf(stderr, "vexil_grab: no such camera\n");
    } else if ((r = Vexil_ConnectCamera(guid, NULL, NULL)) != Vexil_RES_SUCCESS) {
        fail("Vexil_ConnectCamera", r);
    } else {
        printf("connected %016" PRIx64 "\n", guid);
        result = grab(guid, path);
        Vexil_DisconnectCamera(guid);
        printf("disconnected\n");
    }
    Vexil_Exit();
    return result;
}
