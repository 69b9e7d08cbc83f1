// The Intel HEX record reader: line ends, digit forms, the refusals of a damaged record, and the walk over a
// whole text with its address records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Toolkit_Orvanta/Common/TKHexReader.h"

namespace {

// Every record the reader gives, as "type@address:data", then "!" where it stops.
std::string readAll(const std::string& text) {
    TKHexReader reader(text.data(), text.size());
    std::string out;
    size_t position = 0;
    TKHexRecord record;
    while (reader.ReadNextCharacters(&position, &record, 255)) {
        char head[16];
        std::snprintf(head, sizeof head, "%u@%04X:", unsigned(record.type), unsigned(record.address));
        out += head;
        for (int i = 0; i < record.length; ++i) {
            std::snprintf(head, sizeof head, "%02X", unsigned(record.data[i]));
            out += head;
        }
        out += ' ';
    }
    return out + "!";
}

struct Text {
    const char* name;
    std::string text;
    std::string records;
};

class HexRecords : public ::testing::TestWithParam<Text> {};

TEST_P(HexRecords, ReadsEveryRecordAndStopsAtTheFirstDamagedOne) {
    EXPECT_EQ(readAll(GetParam().text), GetParam().records);
}

const std::string kThree = "4@0000:0000 0@0010:01020304 1@0000: !";

INSTANTIATE_TEST_SUITE_P(
    Texts, HexRecords,
    ::testing::Values(
        Text{"CrLf", ":020000040000FA\r\n:0400100001020304E2\r\n:00000001FF\r\n", kThree},
        Text{"Lf", ":020000040000FA\n:0400100001020304E2\n:00000001FF\n", kThree},
        Text{"Cr", ":020000040000FA\r:0400100001020304E2\r:00000001FF\r", kThree},
        Text{"BlankLinesAndLfCr", ":020000040000FA\n\r\n\n:0400100001020304E2\n\r:00000001FF", kThree},
        Text{"LowerCaseAndSpaces", ":02 0000 04 0000 fa\n:04 0010 00 01 02 03 04 e2\n:00000001ff\n", kThree},
        Text{"LinesBeforeTheFirstRecord", "firmware 1.2\nbuilt today\n:00000001FF\n", "1@0000: !"},
        Text{"ColonNotFirstOnItsLine", " :00000001FF\n", "!"},
        Text{"SixteenBytes", ":10000000000102030405060708090A0B0C0D0E0F78\n",
             "0@0000:000102030405060708090A0B0C0D0E0F !"},
        Text{"SeventeenBytes", ":1100000000010203040506070809 0A0B0C0D0E0F1066\n:00000001FF\n", "!"},
        Text{"BadChecksum", ":020000040000FA\n:0400100001020304E3\n:00000001FF\n", "4@0000:0000 !"},
        Text{"DigitsAfterTheChecksum", ":00000001FF00\n", "!"},
        Text{"LineEndInsideARecord", ":04001000010203\n04E2\n", "!"},
        Text{"CutAfterTheLength", ":04", "!"}),
    [](const ::testing::TestParamInfo<Text>& i) { return std::string(i.param.name); });

struct Writes {
    std::string log;
    int refuseAt = -1;
    int count = 0;
    static int on(void* user, const uint8_t* data, uint32_t address, size_t length) {
        auto* w = static_cast<Writes*>(user);
        if (w->count++ == w->refuseAt)
            return 1;
        char head[16];
        std::snprintf(head, sizeof head, "%X:", unsigned(address));
        w->log += head;
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(head, sizeof head, "%02X", unsigned(data[i]));
            w->log += head;
        }
        w->log += ' ';
        return 0;
    }
};

struct Walk {
    const char* name;
    std::string text;
    uint32_t base;
    int refuseAt;
    int result;
    int state;
    std::string writes;
};

class HexWalk : public ::testing::TestWithParam<Walk> {};

TEST_P(HexWalk, WritesDataRecordsAtTheirFlashAddresses) {
    const Walk& w = GetParam();
    TKHexReader reader(w.text.data(), w.text.size());
    Writes writes;
    writes.refuseAt = w.refuseAt;
    EXPECT_EQ(reader.WriteHexData(w.base, &Writes::on, &writes), w.result);
    EXPECT_EQ(reader.ProgrammingState(), w.state);
    EXPECT_EQ(writes.log, w.writes);
}

const std::string kData = ":0400100001020304E2\n";
const std::string kEnd = ":00000001FF\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, HexWalk,
    ::testing::Values(
        Walk{"LinearAddress", ":020000040002F8\n" + kData + kEnd, 0, -1, 0, 2, "20010:01020304 "},
        Walk{"SegmentAddress", ":020000021000EC\n" + kData + kEnd, 0, -1, 0, 2, "10010:01020304 "},
        Walk{"BaseAdded", ":020000040000FA\n" + kData + kEnd, 0x100, -1, 0, 2, "110:01020304 "},
        Walk{"StartAddressNotWritten", ":020000040000FA\n:0400000500001000E7\n" + kData + kEnd, 0, -1, 0, 2,
             "10:01020304 "},
        Walk{"TextAfterTheEndNotRead", ":020000040000FA\n" + kEnd + "not hex :zz\n", 0, -1, 0, 2, ""},
        Walk{"DataBeforeAnAddressRecord", kData + ":020000040000FA\n" + kEnd, 0, -1, 1, 3, ""},
        Walk{"EndBeforeAnAddressRecord", kEnd, 0, -1, 1, 3, ""},
        Walk{"AddressRecordOfOneByte", ":0100000400FB\n" + kData + kEnd, 0, -1, 1, 3, ""},
        Walk{"NoEndRecord", ":020000040000FA\n" + kData, 0, -1, 1, 3, "10:01020304 "},
        Walk{"EmptyText", "", 0, -1, 1, 3, ""},
        Walk{"RefusedWrite", ":020000040000FA\n" + kData + kData + kEnd, 0, 1, 1, 3, "10:01020304 "}),
    [](const ::testing::TestParamInfo<Walk>& i) { return std::string(i.param.name); });

TEST(HexReader, ANullTextReadsAsEmpty) {
    TKHexReader reader(nullptr, 100);
    size_t position = 0;
    TKHexRecord record;
    EXPECT_FALSE(reader.ReadNextCharacters(&position, &record, 255));
    EXPECT_EQ(position, 0u);
}

} // namespace
