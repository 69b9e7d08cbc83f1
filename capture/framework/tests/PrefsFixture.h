/*
 * Runs each test against a configuration root of its own: SetUp points XDG_CONFIG_HOME at a new
 * temporary folder, and TearDown restores the variable and deletes the folder. The path helpers
 * build on root_, so they are usable only once SetUp has filled it. The static helpers read and
 * write whole files, and turn a property list into lines of text that a test can compare.
 */
#pragma once
// Preference tests: the application bundle is the real one, the user's preferences folder a fresh
// temporary folder, and no CF object, handle, window or dialog outlives a test.

#include "UtilFixture.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/Dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class PrefsTest : public Toolbox {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/capprefsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = std::filesystem::canonical(tmpl).string();
        // An unset variable and an empty one are both kept as "", and TearDown unsets it in either
        // case.
        oldConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        std::filesystem::create_directories(root_ + "/config");
        dialogs_ = CarbonStandInLiveDialogCount();
        // Comes after setenv, so the first preferences read already has the temporary folder in
        // place, and before Toolbox::SetUp, so the lasting tables exist when the base fixture
        // starts.
        warmUp();
        Toolbox::SetUp();
    }
    void TearDown() override {
        Toolbox::TearDown();
        EXPECT_EQ(CarbonStandInLiveDialogCount(), dialogs_);
        if (oldConfig_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        std::error_code ec;
        // A test may have taken rights away from the folder; remove_all needs them back. With ec,
        // a folder that was never made does not throw.
        std::filesystem::permissions(appFolder(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // The process-wide tables (strings, fonts, exporters) are made on first use and live on.
    static void warmUp() {
        { CPrefs prefs; prefs.Read(); }
        CFRelease(ErrorString_System(3001));
        CFRelease(ErrorString_System(-34));
    }
    std::string prefsFolder() const { return root_ + "/config"; }
    std::string appFolder() const { return prefsFolder() + "/OrvantaCapture"; }
    std::string prefsPath() const { return appFolder() + "/OrvantaCapture Preferences.plist"; }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void spit(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static FSRef ref(const std::string& path) {
        FSRef r{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr), noErr) << path;
        return r;
    }
    // Every leaf of a property-list file as read by python3's plistlib: "path kind value".
    static std::string plistLeaves(const std::string& path) {
        // Bool is tested before int because a Python bool is also an int. A dictionary a holding b
        // = true prints "a/b bool true"; arrays and data give only their length.
        const std::string script =
            "import plistlib,sys\n"
            "d=plistlib.load(open(sys.argv[1],'rb'))\n"
            "def w(p,v):\n"
            " if isinstance(v,dict):\n"
            "  [w(p+'/'+k if p else k,v[k]) for k in sorted(v)]\n"
            " elif isinstance(v,list): print(p,'array',len(v))\n"
            " elif isinstance(v,bool): print(p,'bool','true' if v else 'false')\n"
            " elif isinstance(v,int): print(p,'int',v)\n"
            " elif isinstance(v,float): print(p,'real',repr(v))\n"
            " elif isinstance(v,bytes): print(p,'data',len(v))\n"
            " else: print(p,'string',v)\n"
            "w('',d)\n";
        const std::string scriptPath = path + ".py";
        spit(scriptPath, script);
        // Only standard output is collected, so a file that plistlib cannot load yields an empty
        // string.
        const std::string cmd = "PYTHONIOENCODING=utf-8 python3 '" + scriptPath + "' '" + path + "'";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        std::filesystem::remove(scriptPath);
        return out;
    }

    std::string root_, oldConfig_;
    long dialogs_ = 0;
};
