/* A program outside the source tree, built against an installed Orvanta: one finished colour image from the
 * first colour camera through Quillet's C API, written as a 16-bit binary PPM.
 *
 *   snap_one <fpga-dir> <file.ppm> */
#include <quillet/api/Quillet.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Takes a single-shot picture and saves it, with main working through the found cameras until snap
   succeeds on one that reports colour. snap hands the library a Wait and sleeps on it; onImage
   stores the final status there and wakes it. The lock guards that status, which both sides touch.
   Each camera is opened, used and closed in turn between QLET_Init and QLET_Exit, and the exit
   code is 0 only when the picture was written and its file closed without error. */
struct Wait {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int status;
};

static void onImage(int status, QLET_IMAGE* image, void* user) {
    struct Wait* w = (struct Wait*)user;
    (void)image;
    if (status == 13 || status == 14)
        return; /* transferred, processed: the delivery follows */
    pthread_mutex_lock(&w->lock);
    /* Zero means nothing has ended yet, so the first final status is kept and a later call cannot
       replace it. */
    if (w->status == 0)
        w->status = status;
    pthread_cond_signal(&w->done);
    pthread_mutex_unlock(&w->lock);
}

/* Returns the size in bytes, or -1 when the file cannot be opened or comes up short. An empty file
   gives 0 and leaves *data alone. After a short read the buffer is still in *data, so the caller
   frees it whatever the result. */
static long readFile(const char* dir, const char* name, uint8_t** data) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "rb");
    long n = -1;
    if (f && fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (*data = malloc((size_t)n)) != NULL && fread(*data, 1, (size_t)n, f) != (size_t)n)
        n = -1;
    if (f)
        fclose(f);
    return n;
}

static int snap(uint64_t guid, const QLET_CAMERA_INFO* camera, const char* out) {
    QLET_ACQUIS_PARA acq;
    memset(&acq, 0, sizeof acq);
    acq.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    acq.OnlineMode = QLET_ACQUIS_ONESHOT;
    acq.BinningMode = QLET_BINNING_NOT;
    acq.ExposureTicks = 700;
    acq.SubSampX = acq.SubSampY = acq.BinningX = acq.BinningY = 1;
    QLET_PROCESS_PARA proc;
    memset(&proc, 0, sizeof proc);
    proc.ProcessList[0] = 1; /* raw factors */
    proc.ProcessList[1] = 8; /* Bayer interpolation */
    for (int i = 0; i < 4; ++i)
        proc.RawFactor[i] = 1.0;
    proc.ImagePart.Width = camera->Width;
    proc.ImagePart.Height = camera->Height;
    proc.ImagePart.Divisor = 1;
    QLET_IMAGE_INFO info;
    memset(&info, 0, sizeof info);
    /* The writer below relies on these limits: planes of two-byte samples, and a depth of 1 to 16
       so that the shift stays within 0 to 15. */
    if (QLET_GetCameraImageInfo(guid, &acq, &proc, &info) != 0 || info.Type != QLET_IMAGE_COLOR ||
        info.BytesPerSample != 2 || info.Bits < 1 || info.Bits > 16)
        return 1;
    const size_t n = (size_t)info.Width * (size_t)info.Height;
    uint16_t* plane[3] = {calloc(n, 2), calloc(n, 2), calloc(n, 2)};
    QLET_IMAGE image;
    memset(&image, 0, sizeof image);
    image.pRed = plane[0];
    image.pGreen = plane[1];
    image.pBlue = plane[2];
    image.Type = QLET_IMAGE_COLOR;
    image.Width = info.Width;
    image.Height = info.Height;
    image.Bits = info.Bits;
    struct Wait w = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0};
    QLET_IMAGE* targets[1] = {&image};
    int result = 1;
    if (plane[0] && plane[1] && plane[2] &&
        QLET_StartImageAcquisition(guid, &acq, &proc, targets, 1, onImage, &w) == 0) {
        struct timespec until;
        /* The deadline is absolute, and a condition variable with default attributes measures it
           against the realtime clock. */
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 20;
        pthread_mutex_lock(&w.lock);
        /* The status is tested again after each wake-up because a condition variable may wake
           without a signal. A timeout leaves it 0, which ends in the error message below. */
        while (w.status == 0 && pthread_cond_timedwait(&w.done, &w.lock, &until) != ETIMEDOUT) {
        }
        const int status = w.status;
        pthread_mutex_unlock(&w.lock);
        /* Comes before the planes are freed and w goes out of scope, since the acquisition was
           given pointers to both. */
        QLET_AbortAcquisition(guid);
        FILE* f = status == 64 ? fopen(out, "wb") : NULL;
        if (f) {
            /* Moves the samples to the top of the 16 bits: with 12 bits the shift is 4 and 4095
               becomes 65520. */
            const int shift = 16 - info.Bits;
            fprintf(f, "P6\n%d %d\n65535\n", info.Width, info.Height);
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = (unsigned)plane[c][i] << shift;
                    /* PPM stores two-byte samples high byte first, so 65520 goes out as 255, 240. */
                    fputc((int)(v >> 8 & 255), f);
                    fputc((int)(v & 255), f);
                }
            /* Buffered data may reach the disk only here, so a failed close counts as a failed
               picture. */
            result = fclose(f) == 0 ? 0 : 1;
            printf("wrote %s, %d x %d\n", out, info.Width, info.Height);
        } else {
            fprintf(stderr, "snap_one: the image ended with status %d\n", status);
        }
    }
    for (int c = 0; c < 3; ++c)
        free(plane[c]);
    return result;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: snap_one <fpga-dir> <file.ppm>\n");
        return 2;
    }
    if (QLET_SetApiVersion(1) != 0 || QLET_Init(NULL, NULL) != 0)
        return 1;
    uint64_t guids[16];
    uint32_t count = 16;
    int result = 1;
    if (QLET_FindCameras(0, &count, guids) == 0) {
        for (uint32_t i = 0; i < count && i < 16 && result != 0; ++i) {
            QLET_CAMERA_INFO camera;
            memset(&camera, 0, sizeof camera);
            if (QLET_GetCameraInfo(guids[i], &camera) != 0 || camera.ColorType == 0)
                continue;
            camera.FpgaFile[sizeof camera.FpgaFile - 1] = 0;
            uint8_t* fpga = NULL;
            /* A camera that names no FPGA file is opened with a null pointer and length 0; a file
               that gives -1 skips the camera. */
            const long bytes = camera.FpgaFile[0] ? readFile(argv[1], camera.FpgaFile, &fpga) : 0;
            if (bytes >= 0 && QLET_OpenCamera(guids[i], fpga, bytes, NULL, NULL) == 0) {
                result = snap(guids[i], &camera, argv[2]);
                QLET_CloseCamera(guids[i]);
            }
            free(fpga);
        }
    }
    QLET_Exit();
    return result;
}
