// The Intel HEX record reader: line ends, digit forms, the refusals of a damaged record with the line they
// name, the walk over a whole text with its address records, and the whole-program check against a flash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Toolkit_Orvanta/Common/TKHexReader.h"

namespace {

// Every record the reader gives, as "type@address:data", then "!" where it stops, with the error and its line
// when it stopped at damage.
std::string readAll(const std::string& text) {
    TKHexReader reader(text.data(), text.size());
    std::string out;
    size_t position = 0;
    TKHexRecord record;
    // The end record does not stop this loop; it is listed like the others, and reading goes on
    // until the reader refuses.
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
    out += "!";
    // Running out of text after sound records is reported as kTKHexNoEnd. That is the normal stop
    // here, so it leaves a bare "!", and only other errors are appended with their line.
    if (reader.Problem().error != kTKHexNoEnd)
        out += std::to_string(reader.Problem().error) + "@" + std::to_string(reader.Problem().line);
    return out;
}

// One case: the name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores; text is the input and records the expected readAll string.
struct Text {
    const char* name;
    std::string text;
    std::string records;
};

class HexRecords : public ::testing::TestWithParam<Text> {};

TEST_P(HexRecords, ReadsEveryRecordAndStopsAtTheFirstDamagedOne) {
    EXPECT_EQ(readAll(GetParam().text), GetParam().records);
}

// The result shared by the undamaged three-record texts. ":0400100001020304E2" is length 04,
// address 0010, type 00, four data bytes and a checksum, hence "0@0010:01020304". The end record
// has no data, so a blank follows its colon directly.
const std::string kThree = "4@0000:0000 0@0010:01020304 1@0000: !";

// The line a damaged record names: (error, line) appended to what was read before it.
std::string at(int error, int line) { return std::to_string(error) + "@" + std::to_string(line); }

// A record's bytes, checksum included, add up to 0 modulo 256: 04+10+01+02+03+04 is 1E, so E2 is
// right and the E3 of BadChecksum is refused. In DigitsAfterTheChecksum and TwoRecordsOnOneLine
// the first record is sound in itself, yet it is not delivered, because the rest of its line
// counts as well. A record broken by a line end is reported on the line where it began.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexRecords,
    ::testing::Values(
        Text{"CrLf", ":020000040000FA\r\n:0400100001020304E2\r\n:00000001FF\r\n", kThree},
        Text{"Lf", ":020000040000FA\n:0400100001020304E2\n:00000001FF\n", kThree},
        Text{"Cr", ":020000040000FA\r:0400100001020304E2\r:00000001FF\r", kThree},
        Text{"BlankLinesAndLfCr", ":020000040000FA\n\r\n\n:0400100001020304E2\n\r:00000001FF", kThree},
        Text{"BlanksOnEmptyLinesAndAfterRecords", ":020000040000FA \r\n \t\r\n:0400100001020304E2\t\n:00000001FF",
             kThree},
        Text{"LowerCaseAndSpaces", ":02 0000 04 0000 fa\n:04 0010 00 01 02 03 04 e2\n:00000001ff\n", kThree},
        Text{"SixteenBytes", ":10000000000102030405060708090A0B0C0D0E0F78\n",
             "0@0000:000102030405060708090A0B0C0D0E0F !"},
        // Damage: nothing after it is read, and the line is named (CR LF counts one line end).
        Text{"LinesBeforeTheFirstRecord", "firmware 1.2\nbuilt today\n:00000001FF\n", "!" + at(kTKHexStrayText, 1)},
        Text{"ColonNotFirstOnItsLine", ":020000040000FA\r\n :00000001FF\n",
             "4@0000:0000 !" + at(kTKHexStrayText, 2)},
        Text{"SemicolonForColon", ":020000040000FA\r\n;0400100001020304E2\r\n:00000001FF\r\n",
             "4@0000:0000 !" + at(kTKHexStrayText, 2)},
        Text{"TabBeforeTheColon", ":020000040000FA\r\r\t:00000001FF\r", "4@0000:0000 !" + at(kTKHexStrayText, 3)},
        Text{"Garbage", ":020000040000FA\n\x01\x7F\n", "4@0000:0000 !" + at(kTKHexStrayText, 2)},
        Text{"SeventeenBytes", ":1100000000010203040506070809 0A0B0C0D0E0F1066\n:00000001FF\n",
             "!" + at(kTKHexLongRecord, 1)},
        Text{"BadChecksum", ":020000040000FA\n:0400100001020304E3\n:00000001FF\n",
             "4@0000:0000 !" + at(kTKHexBadChecksum, 2)},
        Text{"DigitsAfterTheChecksum", ":00000001FF00\n", "!" + at(kTKHexTextAfterChecksum, 1)},
        Text{"TwoRecordsOnOneLine", ":020000040000FA:00000001FF\n", "!" + at(kTKHexColonInRecord, 1)},
        Text{"LineEndInsideARecord", ":04001000010203\n04E2\n", "!" + at(kTKHexCutRecord, 1)},
        Text{"CutAfterTheLength", "\n\n:04", "!" + at(kTKHexCutRecord, 3)}),
    [](const ::testing::TestParamInfo<Text>& i) { return std::string(i.param.name); });

// The blanks inside the record count towards the limit: it is 51 characters long, so 20 refuses it
// while 255 lets it through. Setting position back to 0 makes the same reader try the same record
// again, which shows that a refusal does not block later reads.
TEST(HexRecords, ARecordOfMoreCharactersThanTheLimitIsRefused) {
    const std::string text = ":00000001" + std::string(40, ' ') + "FF\n";
    TKHexReader reader(text.data(), text.size());
    size_t position = 0;
    TKHexRecord record;
    EXPECT_FALSE(reader.ReadNextCharacters(&position, &record, 20));
    EXPECT_EQ(reader.Problem().error, kTKHexRecordTooLong);
    position = 0;
    EXPECT_TRUE(reader.ReadNextCharacters(&position, &record, 255));
}

// Stands in for the flash: on receives this object through the user pointer and logs each accepted
// write as "address:data ". The default refuseAt of -1 refuses nothing, since count starts at 0.
struct Writes {
    std::string log;
    int refuseAt = -1;
    int count = 0;
    static int on(void* user, const uint8_t* data, uint32_t address, size_t length) {
        auto* w = static_cast<Writes*>(user);
        // The count goes up on refused calls too, so refuseAt is the zero-based number of the
        // call. With 1, the first write is logged and the second returns 1 without leaving a trace
        // in the log.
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

// One walk over a whole text: base is added to the record addresses, refuseAt goes to Writes, and
// the remaining fields are the expected outcome. Result 0 goes with state 2, result 1 with state
// 3.
struct Walk {
    const char* name;
    std::string text;
    uint32_t base;
    int refuseAt;
    int result;
    int state;
    std::string writes;
    int error;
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
    EXPECT_EQ(reader.Problem().error, w.error);
}

// Four bytes at offset 0x0010; whatever else shows up in a logged address comes from the address
// record or the base.
const std::string kData = ":0400100001020304E2\n";
const std::string kEnd = ":00000001FF\n";

// A type 4 record gives the upper 16 bits, so 0002 puts the data at 0x20000 + 0x10 = 0x20010. A
// type 2 record gives a segment that counts times 16: 0x1000 * 16 + 0x10 = 0x10010. Writing goes
// along with reading, which is why NoEndRecord and RefusedWrite fail with their first write
// already in the log.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexWalk,
    ::testing::Values(
        Walk{"LinearAddress", ":020000040002F8\n" + kData + kEnd, 0, -1, 0, 2, "20010:01020304 ", kTKHexOk},
        Walk{"SegmentAddress", ":020000021000EC\n" + kData + kEnd, 0, -1, 0, 2, "10010:01020304 ", kTKHexOk},
        Walk{"BaseAdded", ":020000040000FA\n" + kData + kEnd, 0x100, -1, 0, 2, "110:01020304 ", kTKHexOk},
        Walk{"StartAddressNotWritten", ":020000040000FA\n:0400000500001000E7\n" + kData + kEnd, 0, -1, 0, 2,
             "10:01020304 ", kTKHexOk},
        Walk{"TextAfterTheEndNotRead", ":020000040000FA\n" + kEnd + "not hex :zz\n", 0, -1, 0, 2, "", kTKHexOk},
        Walk{"DataBeforeAnAddressRecord", kData + ":020000040000FA\n" + kEnd, 0, -1, 1, 3, "",
             kTKHexDataBeforeAddress},
        Walk{"EndBeforeAnAddressRecord", kEnd, 0, -1, 1, 3, "", kTKHexEndBeforeAddress},
        Walk{"AddressRecordOfOneByte", ":0100000400FB\n" + kData + kEnd, 0, -1, 1, 3, "", kTKHexBadAddressRecord},
        Walk{"AddressRecordOfThreeBytes", ":03000004000000F9\n" + kData + kEnd, 0, -1, 1, 3, "",
             kTKHexBadAddressRecord},
        Walk{"NoEndRecord", ":020000040000FA\n" + kData, 0, -1, 1, 3, "10:01020304 ", kTKHexNoEnd},
        Walk{"EmptyText", "", 0, -1, 1, 3, "", kTKHexEmpty},
        Walk{"BlanksOnly", " \r\n\t\n", 0, -1, 1, 3, "", kTKHexEmpty},
        Walk{"RefusedWrite", ":020000040000FA\n" + kData + kData + kEnd, 0, 1, 1, 3, "10:01020304 ",
             kTKHexWriteRefused}),
    [](const ::testing::TestParamInfo<Walk>& i) { return std::string(i.param.name); });

// One program to check, with the error, line and address that Problem must report; line and
// address are 0 for a sound program, and address is also 0 when the damage is in the record's
// text.
struct Program {
    const char* name;
    std::string text;
    int error;
    size_t line;
    uint64_t address;
};

class HexProgram : public ::testing::TestWithParam<Program> {};

// The check before anything is sent: every record sound, every data byte inside [0x100, 0x200) and written once.
TEST_P(HexProgram, RefusesWhatWouldFailOrBeLostWhileFlashing) {
    const Program& p = GetParam();
    TKHexReader reader(p.text.data(), p.text.size());
    // The range is half open: 0x100 is the first byte allowed and 0x200 the first one refused.
    EXPECT_EQ(reader.CheckProgram(0, 0x100, 0x200), p.error == kTKHexOk ? 0 : 1);
    EXPECT_EQ(reader.Problem().error, p.error) << TKHexErrorText(reader.Problem().error);
    EXPECT_EQ(reader.Problem().line, p.line);
    EXPECT_EQ(reader.Problem().address, p.address);
    EXPECT_EQ(reader.ProgrammingState(), p.error == kTKHexOk ? 2 : 3);
}

const std::string kLow = ":020000040000FA\r\n";

// The bounds are tested to the byte: four bytes at 0x1FC end at 0x1FF and pass, while at 0x1FD the
// last one falls on 0x200, and the record's start is reported. In BytesWrittenTwice the records
// cover 0x110 to 0x113, 0x100 to 0x103 and 0x113 to 0x116; their falling order is accepted, but
// 0x113 is hit twice. An empty record covers nothing and so cannot overlap.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexProgram,
    ::testing::Values(
        Program{"Inside", kLow + ":0401000001020304F1\r\n:0401FC0001020304F5\r\n" + kEnd, kTKHexOk, 0, 0},
        Program{"BelowTheFlash", kLow + ":0400FC0001020304F6\r\n" + kEnd, kTKHexOutsideFlash, 2, 0xFC},
        Program{"PastItsEnd", kLow + ":0401FD0001020304F4\r\n" + kEnd, kTKHexOutsideFlash, 2, 0x1FD},
        Program{"AboveByTheUpperAddress", ":020000040001F9\r\n:0401000001020304F1\r\n" + kEnd, kTKHexOutsideFlash,
                2, 0x10100},
        Program{"BytesWrittenTwice", kLow + ":0401100001020304E1\r\n:0401000001020304F1\r\n"
                                            ":0401130001020304DE\r\n" + kEnd,
                kTKHexOverlap, 4, 0x113},
        Program{"OneByteWrittenTwice", kLow + ":01010000AA54\r\n:01010000AA54\r\n" + kEnd, kTKHexOverlap, 3, 0x100},
        Program{"AnEmptyDataRecordWithinAnother", kLow + ":0401000001020304F1\r\n:00010200FD\r\n" + kEnd, kTKHexOk, 0, 0},
        Program{"RecordsThatTouch", kLow + ":0401000001020304F1\r\n:0401040001020304ED\r\n" + kEnd, kTKHexOk, 0, 0},
        Program{"DamageAfterTheEndIsNotRead", kLow + kEnd + "garbage", kTKHexOk, 0, 0},
        Program{"DamageNamesItsLine", kLow + "\r\n" + ":0401000001020304F2\r\n" + kEnd, kTKHexBadChecksum, 3, 0}),
    [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// The stated size of 100 must not count when the pointer is null: nothing is read and position
// stays where it was.
TEST(HexReader, ANullTextReadsAsEmpty) {
    TKHexReader reader(nullptr, 100);
    size_t position = 0;
    TKHexRecord record;
    EXPECT_FALSE(reader.ReadNextCharacters(&position, &record, 255));
    EXPECT_EQ(position, 0u);
}

} // namespace
