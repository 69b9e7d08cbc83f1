// The headless updater as a user runs it: an image packaged with the fixture tools, a simulated camera named by
// ORVANTA_SIMBUS, a script of user actions named by ORVANTA_UPDATER_SCRIPT. The screens it prints and the
// camera's flash (saved by the simulator as the program ends) are checked.

#include "../../tests/TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Ran {
    int status = -1; // the exit code; -2: killed as hung
    std::string out;
};

// Runs `program` with `args` and extra environment entries; standard output goes to out.txt, standard error
// to err.txt.
Ran spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Only the settings given here: not a configuration or script the environment may name.
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s(*e);
        if (s.rfind("ORVANTA_SIMBUS=", 0) != 0 && s.rfind("ORVANTA_UPDATER_SCRIPT=", 0) != 0)
            envStore.push_back(s);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Ran r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        // A run that does not end in a minute has hung (the program's own limit per step is ten minutes).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        pid_t w = 0;
        while ((w = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.status = -2;
        } else if (w == pid && WIFEXITED(status)) {
            r.status = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = fileText("out.txt");
    return r;
}

const char* const kOffer = "screen: The camera is connected to the computer and ready for updating the firmware. "
                           "Please press \"Next\" to proceed.\n";
const char* const kBusy = "screen: Update in progress. Please wait... Do not disconnect the camera.\n";
const char* const kDone = "screen: Firmware update was completed successfully.\n";
const char* const kFailed = "screen: An error occurred during the firmware updating process.  1. Please Quit the "
                            "Fireware Update program 2. Please disconnect the camera 3. Please connect the camera to "
                            "the PC 4. Please start the Firmware update program again 5. Please retry the update.\n";

// Whether the texts of `want` appear in `out` in this order.
bool inOrder(const std::string& out, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const auto& w : want) {
        at = out.find(w, at);
        if (at == std::string::npos)
            return false;
        at += w.size();
    }
    return true;
}

class Headless : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        std::mt19937 rng(1217);
        image.resize(2000);
        for (auto& b : image)
            b = uint8_t(rng());
        writeText("image.bin", std::string(image.begin(), image.end()));
        ASSERT_EQ(spawn(MKIHEX, {"image.bin", "image.hex"}).status, 0);
        ASSERT_EQ(spawn(MKPWAD, {"-o", "firmware.pwad", "C161=image.hex"}).status, 0);
        ASSERT_EQ(spawn(MKUPDATEINFO, {"-o", "updateinfo.xml", "Orvanta T209:1.6:firmware.pwad"}).status, 0);
        writeText("script.txt", "next\nyes\nfinish\n");
    }
    Ran update(const std::string& faultLine = {}) {
        writeText("bus.conf", "camera OrvantaT119 serial=7 flash_out=" + (dir_ / "flash.bin").string() + "\n" +
                                  faultLine + "scale 50\n");
        return spawn(ORVANTA_UPDATER, {},
                     {"ORVANTA_SIMBUS=" + (dir_ / "bus.conf").string(),
                      "ORVANTA_UPDATER_SCRIPT=" + (dir_ / "script.txt").string()});
    }
    std::vector<uint8_t> image;
};

TEST_F(Headless, TheScriptedRunFlashesTheImageAndPrintsEachScreen) {
    const Ran r = update();
    ASSERT_EQ(r.status, 0) << r.out << readText("err.txt");
    EXPECT_TRUE(inOrder(r.out, {kOffer, "box \"Versions\": The following versions were detected:", "answer: yes\n",
                                kBusy, kDone, "button: Finish\n"}))
        << r.out;
    EXPECT_EQ(r.out.find(kFailed), std::string::npos);
    const std::string flash = readText("flash.bin");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(
        std::equal(image.begin(), image.end(), flash.begin(), [](uint8_t a, char b) { return a == uint8_t(b); }));
    EXPECT_TRUE(
        std::all_of(flash.begin() + long(image.size()), flash.end(), [](char c) { return uint8_t(c) == 0xFF; }));
    EXPECT_NE(readText("cameraupdater.log").find("eStateUpdateSuccess"), std::string::npos);
}

// A fault line rehearses a power loss from the command line: the run ends on the failure screen, Finish once the
// update has ended, and the flash holds only the writes before the loss.
TEST_F(Headless, APowerLossFromTheConfigEndsOnTheFailureScreen) {
    const Ran r = update("fault camera=1 PowerLoss match=241 skip=20\n");
    ASSERT_EQ(r.status, 0) << r.out << readText("err.txt");
    EXPECT_TRUE(inOrder(r.out, {kOffer, "answer: yes\n", kBusy, kFailed, "button: Finish\n"})) << r.out;
    EXPECT_EQ(r.out.find(kDone), std::string::npos);
    const std::string flash = readText("flash.bin");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 20 * 16, flash.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    EXPECT_TRUE(std::all_of(flash.begin() + 20 * 16, flash.end(), [](char c) { return uint8_t(c) == 0xFF; }));
}

} // namespace
