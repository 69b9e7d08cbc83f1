/*
 * Holds the pair tables behind the code translations and the functions that apply them. A table
 * lookup takes the first matching pair and otherwise the default of its instantiation, so bus
 * result 13 becomes 9 while 3, which has no pair, becomes 1. The general status needs no table,
 * only a range check.
 */
#include "quillet/api/CZuordnung.h"

// Order matters only for readability: every "from" is unique.
template <>
const VexilinkMap::Paar VexilinkMap::sZuordnung[] = {
    {0, 0},   {1, 1},   {2, 19},  {10, 4},  {9, 3},   {13, 9},  {12, 26}, {24, 27}, {14, 21},
    {16, 11}, {5, 2},   {28, 22}, {15, 25}, {32, 42}, {31, 48}, {6, 10},  {19, 50}, {26, 46},
};
// Computed here because the header declares the array without a bound; a pair added above is
// counted automatically.
template <>
const int VexilinkMap::sAnzahl = sizeof(VexilinkMap::sZuordnung) / sizeof(VexilinkMap::sZuordnung[0]);

template <>
const VexildevMap::Paar VexildevMap::sZuordnung[] = {{0, 0}, {1, 1}, {2, 2}};
template <>
const int VexildevMap::sAnzahl = sizeof(VexildevMap::sZuordnung) / sizeof(VexildevMap::sZuordnung[0]);

template <>
const BlemishMap::Paar BlemishMap::sZuordnung[] = {{0, 0}, {1, 36}, {2, 17}, {3, 37}, {4, 38}, {5, 39}, {6, 40}};
template <>
const int BlemishMap::sAnzahl = sizeof(BlemishMap::sZuordnung) / sizeof(BlemishMap::sZuordnung[0]);

int vexilink_status(int busResult) noexcept { return VexilinkMap::zuordnen(busResult); }
int vexildev_status(int deviceStatus) noexcept { return VexildevMap::zuordnen(deviceStatus); }
int blemish_result(int searchResult) noexcept { return BlemishMap::zuordnen(searchResult); }
int vexilgen_status(int generalStatus) noexcept { return generalStatus >= 1 && generalStatus <= 9 ? generalStatus : 0; }
