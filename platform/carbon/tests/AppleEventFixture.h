/*
 * Gives each Apple-event test a clean start and checks at the end that it left no descriptors
 * behind. SetUp notes the live descriptor count, makes a temporary folder, resets the process
 * table and installs a recording transport; TearDown undoes this and compares the counts. The
 * helpers convert between paths, FSRefs and descriptors, so a test can create a file, pass it in
 * an event and compare the path that comes back.
 */
#pragma once

#include "RuntimeFixture.h"
#include "platform/carbon/AppleEventTransport.h"
#include "platform/carbon/AppleEvents.h"
#include "platform/carbon/Processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Apple-event and process tests: a temporary folder, the process table reset, the recording
// transport installed unless a test asks for the Linux backend; no descriptor outlives the test.
class AppleEvents : public Runtime {
protected:
    void SetUp() override {
        Runtime::SetUp();
        // Taken before the test body runs, as the baseline for TearDown.
        descs_ = CarbonStandInLiveAEDescCount();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/carbon_ae_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        CarbonStandInResetProcesses();
        CarbonStandInFlushIdleEvents();
        recorder_ = std::make_shared<carbon::ae::RecordingTransport>();
        carbon::ae::setTransport(recorder_);
    }
    // The recorder and the idle events are emptied before the descriptor count is compared, and
    // the base class is torn down last, mirroring SetUp.
    void TearDown() override {
        recorder_->clear();
        carbon::ae::setTransport(nullptr);
        carbon::ae::setOpenLauncher(nullptr);
        CarbonStandInResetProcesses();
        CarbonStandInFlushIdleEvents();
        std::filesystem::remove_all(dir_);
        EXPECT_EQ(CarbonStandInLiveAEDescCount(), descs_);
        Runtime::TearDown();
    }

    std::string file(const std::string& name, const std::string& bytes = "data") {
        const std::string p = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The file must already exist, since an FSRef cannot be made for a missing one; create it with
    // file() first.
    static FSRef ref(const std::string& path) {
        FSRef r{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr), noErr) << path;
        return r;
    }
    static std::string pathOf(const FSRef& r) {
        UInt8 buf[4096];
        if (FSRefMakePath(&r, buf, sizeof buf) != noErr)
            return {};
        return reinterpret_cast<const char*>(buf);
    }
    // The path a file descriptor (alis, fss , fsrf) names.
    static std::string pathOf(const AEDesc& d) {
        // The coerced copy is disposed of as soon as its FSRef is read out; d stays the caller's.
        AEDesc r;
        if (AECoerceDesc(&d, typeFSRef, &r) != noErr)
            return {};
        FSRef f;
        AEGetDescData(&r, &f, sizeof f);
        AEDisposeDesc(&r);
        return pathOf(f);
    }
    // The caller must dispose of the result, or the count in TearDown will not match.
    static AEDesc descOf(const std::string& path, DescType type) {
        const FSRef r = ref(path);
        AEDesc f, out;
        AECreateDesc(typeFSRef, &r, sizeof r, &f);
        EXPECT_EQ(AECoerceDesc(&f, type, &out), noErr);
        AEDisposeDesc(&f);
        return out;
    }
    // Walks the process list from kNoProcess, which asks for the first entry, and matches both
    // type and signature. Without a match it returns kNoProcess.
    static ProcessSerialNumber finder() {
        ProcessSerialNumber psn{0, kNoProcess};
        while (GetNextProcess(&psn) == noErr) {
            ProcessInfoRec info{};
            // GetProcessInformation expects the record's length to be filled in beforehand.
            info.processInfoLength = sizeof info;
            GetProcessInformation(&psn, &info);
            if (info.processType == fourCharCode("FNDR") && info.processSignature == fourCharCode("MACS"))
                return psn;
        }
        return ProcessSerialNumber{0, kNoProcess};
    }

    std::string dir_;
    std::shared_ptr<carbon::ae::RecordingTransport> recorder_;
    long descs_ = 0;
};

constexpr OSType kFinderSignature = fourCharCode("MACS");

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
