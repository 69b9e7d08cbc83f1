#pragma once
// The caller's description of a frame for the DNG writer. Natural layout: the record never crosses the
// library's API, so the focal length is simply aligned.

#include <cstdint>

#include "quillet/pipeline/DngColour.h"

struct SRational {
    int32_t numerator;
    int32_t denominator;
};

struct URational {
    uint32_t numerator;
    uint32_t denominator;
};

struct MetaData {
    uint32_t mainWidth;
    uint32_t mainHeight;
    uint32_t previewWidth;
    uint32_t previewHeight;
    uint16_t orientation;
    uint16_t exposureProgram;
    uint16_t isoSpeed;
    SRational shutterSpeed;     // APEX
    URational aperture;         // APEX
    SRational brightness;       // APEX
    SRational makerNoteRatio;   // maker-note tag 785
    SRational exposureBias;     // APEX
    URational maxAperture;      // APEX
    uint32_t makerNoteNumber;   // maker-note tag 784
    uint16_t meteringMode;
    uint16_t lightSource;
    uint16_t flash;
    URational focalLength;      // millimetres
    uint32_t imageNumber;       // written as the eight hexadecimal digits of ImageUniqueID
    URational exposureIndex;
    uint32_t bayerGreenSplit;
    URational antiAliasStrength;
    char dateTime[20];          // "YYYY:MM:DD hh:mm:ss", at most 19 characters
    uint8_t makerNoteByteA;     // maker-note tag 770
    uint8_t makerNoteByteB;     // maker-note tag 769
    uint16_t spareWord;
    uint8_t spareByte;
    // The frame's mosaic as an image record's Bayer code: 1 to 4 a Bayer type, written as the colour filter
    // pattern at the frame's first pixel; any other value a frame without a mosaic (a monochrome camera),
    // written as linear raw samples of one colour plane.
    int32_t bayerCode;
    // The camera's colour road, when known (dng_colour_road); otherwise the file carries the fixed colour
    // matrix and neutral.
    DngCalibration calibration;

    // Sizes 0, ISO 100, shutter 0/0, exposure bias -2/3, maker-note ratio 0/0 and number 255, image
    // number and the maker-note bytes 0, Bayer code 2 (red first) and no known colour road; the other fields
    // are left as they are.
    void setDefaults();
};
