/* qlet_snap: takes one finished colour image from a camera through the camera control library and writes it
 * as a 16-bit RGB TIFF file that viewers show as the camera saw it.
 *
 *   qlet_snap [-o file.tiff] [-f fpga-dir] [--linear] [guid]
 *
 * Finds the cameras, opens the first colour camera (or the one named by its GUID, hexadecimal) with the
 * FPGA bitstream of its model from fpga-dir, asks for the size of a colour image processed with raw factors
 * of 1.0 and the Bayer interpolation, and takes one-shot images: a first one at a fixed exposure, then one
 * whose exposure puts the brightest part of the scene (a white chart patch) near 90 % of full scale.
 * The camera's red, green and blue are taken as linear sRGB. The file holds them encoded with the sRGB curve
 * and carries an sRGB ICC profile; with --linear it keeps the linear samples (scaled from the camera's bit
 * depth to 16 bits) and carries a profile of the sRGB primaries and white with a linear curve. The profiles
 * are made by lcms2. Uses only the public QLET_* API, libtiff and lcms2. */
#include "quillet/api/Quillet.h"

#include <errno.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <lcms2.h>
#include <math.h>
#include <tiffio.h>

enum { kMaxCameras = 64, kImageWaitSeconds = 10, kMaxFpgaBytes = 64 << 20, kMeteringShots = 4 };

/* Process steps: raw factors, then the Bayer interpolation. */
enum { kStepRawFactors = 1, kStepInterpolation = 8 };

/* Image callback statuses. */
enum { kStatusDelivered = 64 };

static const uint32_t kFirstExposureTicks = 1000;
static const double kWhiteTarget = 0.90;
/* The fraction of the brightest samples that the exposure leaves above the target. */
static const double kWhiteQuantile = 0.998;

struct Wait {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int finished;
    int status;
};

static void onImage(int status, QLET_IMAGE* image, void* user) {
    struct Wait* w = (struct Wait*)user;
    (void)image;
    /* 13 (frame transferred) and 14 (processed, on the worker thread) come before the delivery. */
    if (status == 13 || status == 14)
        return;
    pthread_mutex_lock(&w->lock);
    if (!w->finished) {
        w->finished = 1;
        w->status = status;
        pthread_cond_signal(&w->done);
    }
    pthread_mutex_unlock(&w->lock);
}

/* The status that ended the acquisition, or -1 when nothing came within the wait. */
static int waitForImage(struct Wait* w) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kImageWaitSeconds;
    pthread_mutex_lock(&w->lock);
    int r = 0;
    while (!w->finished && r != ETIMEDOUT)
        r = pthread_cond_timedwait(&w->done, &w->lock, &until);
    const int status = w->finished ? w->status : -1;
    pthread_mutex_unlock(&w->lock);
    return status;
}

static int fail(const char* call, int code) {
    fprintf(stderr, "qlet_snap: %s failed: %d\n", call, code);
    return 1;
}

/* Reads <dir>/<name> into a new buffer; 0 on success. */
static int readFpga(const char* dir, const char* name, uint8_t** data, long* length) {
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path)
        return -1;
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "qlet_snap: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    int r = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long n = ftell(f);
        if (n > 0 && n <= kMaxFpgaBytes && fseek(f, 0, SEEK_SET) == 0) {
            *data = malloc((size_t)n);
            if (*data && fread(*data, 1, (size_t)n, f) == (size_t)n) {
                *length = n;
                r = 0;
            } else {
                free(*data);
                *data = NULL;
            }
        }
    }
    if (r != 0)
        fprintf(stderr, "qlet_snap: cannot read %s\n", path);
    fclose(f);
    return r;
}

static void setUp(QLET_ACQUIS_PARA* acq, QLET_PROCESS_PARA* proc, const QLET_CAMERA_INFO* info, uint32_t ticks) {
    memset(acq, 0, sizeof *acq);
    acq->AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    acq->OnlineMode = QLET_ACQUIS_ONESHOT;
    acq->BinningMode = QLET_BINNING_NOT;
    acq->ExposureTicks = ticks;
    acq->SubSampX = 1;
    acq->SubSampY = 1;
    acq->BinningX = 1;
    acq->BinningY = 1;
    memset(proc, 0, sizeof *proc);
    proc->ProcessList[0] = kStepRawFactors;
    proc->ProcessList[1] = kStepInterpolation;
    for (int i = 0; i < 4; ++i)
        proc->RawFactor[i] = 1.0;
    proc->ImagePart.Width = info->Width;
    proc->ImagePart.Height = info->Height;
    proc->ImagePart.Divisor = 1;
}

struct Planes {
    uint16_t* plane[3];
    QLET_IMAGE image;
};

static int allocPlanes(struct Planes* p, const QLET_IMAGE_INFO* info) {
    memset(p, 0, sizeof *p);
    const size_t n = (size_t)info->Width * (size_t)info->Height;
    for (int c = 0; c < 3; ++c) {
        p->plane[c] = calloc(n, sizeof(uint16_t));
        if (!p->plane[c])
            return -1;
    }
    return 0;
}

static void freePlanes(struct Planes* p) {
    for (int c = 0; c < 3; ++c)
        free(p->plane[c]);
}

/* One one-shot image into the planes; the callback status (64 on success), or a negative value when the
 * start failed (its code is printed). */
static int snap(uint64_t guid, const QLET_CAMERA_INFO* camera, const QLET_IMAGE_INFO* info, uint32_t ticks,
                struct Planes* p) {
    QLET_ACQUIS_PARA acq;
    QLET_PROCESS_PARA proc;
    setUp(&acq, &proc, camera, ticks);
    memset(&p->image, 0, sizeof p->image);
    p->image.pRed = p->plane[0];
    p->image.pGreen = p->plane[1];
    p->image.pBlue = p->plane[2];
    p->image.Type = QLET_IMAGE_COLOR;
    p->image.Width = info->Width;
    p->image.Height = info->Height;
    p->image.Bits = info->Bits;
    struct Wait w;
    memset(&w, 0, sizeof w);
    pthread_mutex_init(&w.lock, NULL);
    pthread_cond_init(&w.done, NULL);
    QLET_IMAGE* targets[1] = {&p->image};
    int status;
    const QLET_RES r = QLET_StartImageAcquisition(guid, &acq, &proc, targets, 1, onImage, &w);
    if (r != 0) {
        fail("QLET_StartImageAcquisition", r);
        status = -1000 - r;
    } else {
        status = waitForImage(&w);
        if (status != kStatusDelivered) {
            if (status < 0)
                fprintf(stderr, "qlet_snap: no image within %d s\n", kImageWaitSeconds);
            else
                fprintf(stderr, "qlet_snap: the image ended with status %d\n", status);
        }
    }
    /* Waits for the camera's threads, so nothing writes into the planes after this. */
    QLET_AbortAcquisition(guid);
    pthread_cond_destroy(&w.done);
    pthread_mutex_destroy(&w.lock);
    return status;
}

static int compareU16(const void* a, const void* b) {
    const uint16_t x = *(const uint16_t*)a, y = *(const uint16_t*)b;
    return (x > y) - (x < y);
}

/* The level below which kWhiteQuantile of the image's largest channel values lie, sampled on a grid. */
static double whiteLevel(const struct Planes* p, const QLET_IMAGE_INFO* info) {
    const size_t n = (size_t)info->Width * (size_t)info->Height;
    const size_t step = n / 65536 + 1;
    const size_t m = (n + step - 1) / step;
    uint16_t* s = malloc(m * sizeof *s);
    if (!s)
        return 0;
    size_t k = 0;
    for (size_t i = 0; i < n && k < m; i += step) {
        uint16_t v = p->plane[0][i];
        if (p->plane[1][i] > v)
            v = p->plane[1][i];
        if (p->plane[2][i] > v)
            v = p->plane[2][i];
        s[k++] = v;
    }
    qsort(s, k, sizeof *s, compareU16);
    const double level = k ? s[(size_t)(kWhiteQuantile * (double)(k - 1))] : 0;
    free(s);
    return level;
}

/* An ICC profile in memory: the sRGB profile, or the sRGB primaries and white with a linear curve. */
static void* makeProfile(int linear, cmsUInt32Number* bytes) {
    cmsHPROFILE profile = NULL;
    if (!linear) {
        profile = cmsCreate_sRGBProfile();
    } else {
        static const cmsCIExyY kWhite = {0.3127, 0.3290, 1.0};
        static const cmsCIExyYTRIPLE kPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* curve = cmsBuildGamma(NULL, 1.0);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsMLU* description = cmsMLUalloc(NULL, 1);
        if (curve && description) {
            profile = cmsCreateRGBProfile(&kWhite, &kPrimaries, curves);
            if (profile && (!cmsMLUsetASCII(description, "en", "US", "Linear sRGB") ||
                            !cmsWriteTag(profile, cmsSigProfileDescriptionTag, description))) {
                cmsCloseProfile(profile);
                profile = NULL;
            }
        }
        if (description)
            cmsMLUfree(description);
        if (curve)
            cmsFreeToneCurve(curve);
    }
    /* Version 2 is the one every reader of profiles knows. */
    if (profile) {
        cmsSetProfileVersion(profile, 2.1);
        cmsSetHeaderFlags(profile, cmsEmbeddedProfileTrue);
    }
    void* data = NULL;
    if (profile && cmsSaveProfileToMem(profile, NULL, bytes) && *bytes > 0 && (data = malloc(*bytes)) != NULL &&
        !cmsSaveProfileToMem(profile, data, bytes)) {
        free(data);
        data = NULL;
    }
    if (profile)
        cmsCloseProfile(profile);
    return data;
}

/* The sRGB curve (IEC 61966-2-1) of a linear value in 0..1. */
static double srgbEncode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

static int writeTiff(const char* path, const struct Planes* p, const QLET_IMAGE_INFO* info, int bits, int linear) {
    cmsUInt32Number profileBytes = 0;
    void* profile = makeProfile(linear, &profileBytes);
    /* The 16-bit sample of each camera value, once. */
    const uint32_t levels = 1u << bits;
    uint16_t* table = malloc(levels * sizeof *table);
    if (!profile || !table) {
        free(profile);
        free(table);
        return -1;
    }
    const double maxIn = (double)(levels - 1u);
    for (uint32_t v = 0; v < levels; ++v) {
        const double x = (double)v / maxIn;
        table[v] = (uint16_t)((linear ? x : srgbEncode(x)) * 65535.0 + 0.5);
    }
    TIFF* t = TIFFOpen(path, "w");
    if (!t) {
        free(profile);
        free(table);
        return -1;
    }
    const uint32_t w = (uint32_t)info->Width, h = (uint32_t)info->Height;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_ICCPROFILE, (uint32_t)profileBytes, profile);
    const uint16_t top = (uint16_t)(levels - 1u);
    uint16_t* row = malloc((size_t)w * 3 * sizeof *row);
    int r = row ? 0 : -1;
    for (uint32_t y = 0; y < h && r == 0; ++y) {
        const size_t o = (size_t)y * w;
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = p->plane[c][o + x];
                row[3 * (size_t)x + c] = table[v > top ? top : v];
            }
        if (TIFFWriteScanline(t, row, y, 0) < 0)
            r = -1;
    }
    free(row);
    TIFFClose(t);
    free(table);
    free(profile);
    return r;
}

static int takeAndWrite(uint64_t guid, const QLET_CAMERA_INFO* camera, const char* path, int linear) {
    QLET_ACQUIS_PARA acq;
    QLET_PROCESS_PARA proc;
    setUp(&acq, &proc, camera, kFirstExposureTicks);
    QLET_IMAGE_INFO info;
    memset(&info, 0, sizeof info);
    QLET_RES r = QLET_GetCameraImageInfo(guid, &acq, &proc, &info);
    if (r != 0)
        return fail("QLET_GetCameraImageInfo", r);
    printf("image %d x %d, %d bits, %d bytes per sample, type %d\n", info.Width, info.Height, info.Bits,
           info.BytesPerSample, info.Type);
    if (info.Type != QLET_IMAGE_COLOR || info.BytesPerSample != 2 || info.Width <= 0 || info.Height <= 0 ||
        info.Bits < 1 || info.Bits > 16) {
        fprintf(stderr, "qlet_snap: the camera gives no 16-bit colour image\n");
        return 1;
    }
    struct Planes p;
    int result = 1;
    if (allocPlanes(&p, &info) != 0) {
        fprintf(stderr, "qlet_snap: out of memory\n");
    } else {
        /* Metering shots: level grows with exposure, so a saturated shot is retaken shorter and an unsaturated
         * one gives the exposure of the final image. */
        double ticks = kFirstExposureTicks;
        int bits = info.Bits, metered = 0;
        for (int shot = 0; shot < kMeteringShots && !metered; ++shot) {
            if (snap(guid, camera, &info, (uint32_t)(ticks + 0.5), &p) != kStatusDelivered)
                break;
            bits = p.image.Bits > 0 && p.image.Bits <= 16 ? p.image.Bits : info.Bits;
            const double full = (double)((1u << bits) - 1u);
            const double white = whiteLevel(&p, &info);
            if (white >= 0.98 * full) {
                ticks *= 0.25;
            } else {
                if (white > 0)
                    ticks *= kWhiteTarget * full / white;
                metered = 1;
            }
            if (ticks < 1)
                ticks = 1;
            if (ticks > 1e7)
                ticks = 1e7;
        }
        const uint32_t exposure = (uint32_t)(ticks + 0.5);
        if (!metered) {
            fprintf(stderr, "qlet_snap: no exposure found\n");
        } else {
            printf("exposure %" PRIu32 " ticks\n", exposure);
            if (snap(guid, camera, &info, exposure, &p) == kStatusDelivered) {
                if (writeTiff(path, &p, &info, bits, linear) != 0) {
                    fprintf(stderr, "qlet_snap: cannot write %s\n", path);
                } else {
                    printf("wrote %s (%s)\n", path, linear ? "linear sRGB" : "sRGB");
                    result = 0;
                }
            }
        }
    }
    freePlanes(&p);
    return result;
}

int main(int argc, char** argv) {
    const char* path = "qlet_snap.tiff";
    const char* fpgaDir = ".";
    uint64_t wanted = 0;
    int linear = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--linear") == 0) {
            linear = 1;
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else if (strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
            fpgaDir = argv[++i];
        } else {
            char* end = NULL;
            errno = 0;
            wanted = strtoull(argv[i], &end, 16);
            if (errno != 0 || !end || *end != 0 || wanted == 0) {
                fprintf(stderr, "usage: qlet_snap [-o file.tiff] [-f fpga-dir] [--linear] [guid]\n");
                return 2;
            }
        }
    }

    QLET_RES r = QLET_SetApiVersion(1);
    if (r != 0)
        return fail("QLET_SetApiVersion", r);
    if ((r = QLET_Init(NULL, NULL)) != 0)
        return fail("QLET_Init", r);
    uint64_t guids[kMaxCameras];
    uint32_t count = kMaxCameras;
    if ((r = QLET_FindCameras(0, &count, guids)) != 0) {
        QLET_Exit();
        return fail("QLET_FindCameras", r);
    }
    if (count > kMaxCameras)
        count = kMaxCameras;
    printf("found %" PRIu32 " camera(s)\n", count);
    uint64_t guid = 0;
    QLET_CAMERA_INFO camera;
    for (uint32_t i = 0; i < count; ++i) {
        QLET_CAMERA_INFO info;
        memset(&info, 0, sizeof info);
        if ((r = QLET_GetCameraInfo(guids[i], &info)) != 0) {
            printf("  camera %" PRIu32 ": GUID %016" PRIx64 ", unknown model (%d)\n", i, guids[i], r);
            continue;
        }
        info.ModelName[sizeof info.ModelName - 1] = 0;
        info.FpgaFile[sizeof info.FpgaFile - 1] = 0;
        printf("  camera %" PRIu32 ": GUID %016" PRIx64 ", %s, %d x %d, %d bits, colour type %d\n", i, guids[i],
               info.ModelName, info.Width, info.Height, info.BitsPerPixel, info.ColorType);
        const int usable = wanted ? guids[i] == wanted : info.ColorType != 0;
        if (guid == 0 && usable) {
            guid = guids[i];
            camera = info;
        }
    }
    int result = 1;
    uint8_t* fpga = NULL;
    long fpgaLength = 0;
    if (guid == 0) {
        fprintf(stderr, "qlet_snap: no %s camera\n", wanted ? "such" : "colour");
    } else if (camera.FpgaFile[0] != 0 && readFpga(fpgaDir, camera.FpgaFile, &fpga, &fpgaLength) != 0) {
        /* said by readFpga */
    } else if ((r = QLET_OpenCamera(guid, fpga, fpgaLength, NULL, NULL)) != 0) {
        fail("QLET_OpenCamera", r);
    } else {
        printf("opened %016" PRIx64 "\n", guid);
        result = takeAndWrite(guid, &camera, path, linear);
        if ((r = QLET_CloseCamera(guid)) != 0) {
            fail("QLET_CloseCamera", r);
            result = 1;
        } else {
            printf("closed\n");
        }
    }
    free(fpga);
    QLET_Exit();
    return result;
}
