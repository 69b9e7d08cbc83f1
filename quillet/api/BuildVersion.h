#pragma once
// The library's own version: number, build date and the text naming the compiler.

#include "quillet/api/QuilletRecords.h"

constexpr int kQuilletMajor = 3;
constexpr int kQuilletMinor = 5;

// Reads a date in the compiler's form "Mmm dd yyyy" (English month abbreviation, day padded with a space
// or a zero). False, with 2009-07-06 stored, when the text has another form.
bool parse_build_date(const char* text, int* year, int* month, int* day);

// Fills the type-1 version record: 3.5, the build date and "Built using <compiler>, <date>, <time>".
void quillet_build_version(QLET_VERSION* version);
