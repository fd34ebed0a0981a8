// A fresh settings file in a folder of its own for each test, and a fresh
// VIEWINFO as the start-up leaves it before the settings are loaded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "saver/core/viewinfo.h"
#include "saver/settings/settings.h"

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/settings-test.XXXXXX";
        dir_ = mkdtemp(tmpl);
        ini_ = dir_ + "/orrelun_122.ini";
        SetSettingsFileOverride(ini_.c_str());
        LPVIEWINFO v = GetViewInfo();
        memset(v, 0, sizeof *v);
        static const int kDelays[5] = {50, 40, 33, 25, 16};
        memcpy(v->nFrameDelayTable, kDelays, sizeof kDelays);
    }
    void TearDown() override {
        SetSettingsFileOverride(nullptr);
        std::filesystem::remove_all(dir_);
    }

    void put(const std::string& text) { std::ofstream(ini_, std::ios::binary) << text; }
    std::string get() const {
        std::ifstream in(ini_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string str(const char* app, const char* key) {
        char buf[300];
        GetPrivateProfileStringA(app, key, "<none>", buf, sizeof buf, ini_.c_str());
        return buf;
    }

    std::string dir_, ini_;
};
