#pragma once
// Fixed translation tables from the codes of the layers below into Quillet's result and status codes.

// A constant table of (from, to) pairs with a default for values not in it. Each table is one
// instantiation (told apart by its tag) whose two static members are defined with the table.
template <typename Quelle, int Standard, typename Tag>
struct CZuordnung {
    struct Paar {
        Quelle von;
        int nach;
    };
    static const int sAnzahl;
    static const Paar sZuordnung[];

    // The first pair whose "from" equals the value gives the result; no pair: the default.
    static int zuordnen(Quelle wert) noexcept {
        for (int i = 0; i < sAnzahl; ++i) {
            if (sZuordnung[i].von == wert) return sZuordnung[i].nach;
        }
        return Standard;
    }
};

struct VexilinkTag {};
struct VexildevTag {};
struct BlemishTag {};
using VexilinkMap = CZuordnung<int, 1, VexilinkTag>;
using VexildevMap = CZuordnung<int, 256, VexildevTag>;
using BlemishMap = CZuordnung<int, 36, BlemishTag>;
template <> const int VexilinkMap::sAnzahl;
template <> const VexilinkMap::Paar VexilinkMap::sZuordnung[];
template <> const int VexildevMap::sAnzahl;
template <> const VexildevMap::Paar VexildevMap::sZuordnung[];
template <> const int BlemishMap::sAnzahl;
template <> const BlemishMap::Paar BlemishMap::sZuordnung[];

// Bus access result -> QLET_RES (unknown: 1). Every call into the bus library passes through it.
int vexilink_status(int busResult) noexcept;
// Device status of the device callback -> QLET_DEV_STATUS (unknown: 256).
int vexildev_status(int deviceStatus) noexcept;
// Defect search result -> QLET_RES (unknown: 36).
int blemish_result(int searchResult) noexcept;
// General status of the bus library's status callback -> QLET_GEN_STATUS: 1..9 unchanged, others 0.
int vexilgen_status(int generalStatus) noexcept;
