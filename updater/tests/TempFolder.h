#pragma once
// Runs a test inside a fresh folder (the updater reads and writes its files in the current folder) and
// closes the log, so every test starts a new run of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/log/Log.h"

class InTempFolder : public testing::Test {
protected:
    void SetUp() override {
        LogClose();
        old_ = std::filesystem::current_path();
        char pattern[] = "/tmp/updater_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        LogClose();
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::istringstream in(readText("cameraupdater.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    static void writeText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path old_;
    std::filesystem::path dir_;
};
