#pragma once
// Names of the API's enumeration values and indented text dumps of the acquisition records (for
// debugging; nothing in the library calls the dumps).

#include <cstdint>
#include <cstdio>

#include "quillet/api/QuilletRecords.h"

const char* AcqMode2Str(int32_t value);
const char* OnlineMode2Str(int32_t value);
const char* BinningMode2Str(int32_t value);
const char* BlockType2Str(int32_t value);
const char* BlockState2Str(int32_t value);
const char* Notify2Str(int32_t value);
const char* OutSel2Str(int32_t value);
const char* PinValue2Str(int32_t value);
const char* WatchPin2Str(int32_t value);

// Each writes the record at nesting level `level` (three spaces per level) to `out`, standard error
// when null.
void printAcqPar(const QLET_ACQUIS_PARA* record, int level, std::FILE* out = nullptr);
void printAcqCtrl(const QLET_ACQCTRL* record, int level, std::FILE* out = nullptr);
void printBlock(const QLET_BLOCK* record, int level, std::FILE* out = nullptr);
void printOutput(const QLET_OUTPUT* record, int level, std::FILE* out = nullptr);
void printInputEvent(const QLET_INPUT_EVENT* record, int level, std::FILE* out = nullptr);
void printPos(const QLET_SCANPOS* record, int level, std::FILE* out = nullptr);
