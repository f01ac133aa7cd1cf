// Test support for the configuration: a private directory, a fresh
// preference store with recording HTML and TEXT handlers, and the shell's
// preference services installed (without the disk cache commands).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "conductor/prefs.h"
#include "shell/prefsfile.h"
#include "testing/tempdir.h"

class ConfigTest : public ::testing::Test {
  protected:
    // "HANDLER.option" -> the last value each recording handler received.
    static std::map<std::string, std::string> &Received() {
        static std::map<std::string, std::string> received;
        return received;
    }
    template <int N>
    struct Recorder {
        static int SetOption(const char *name, const char *value) {
            Received()[std::string(N == 0 ? "HTML" : "TEXT") + "." + name] =
                value ? value : "(null)";
            return 1;
        }
    };

    void SetUp() override {
        dir_ = testsupport::MakeTempDir("ostrel-config");
        ASSERT_FALSE(dir_.empty());
        Received().clear();
        services_ = PrefsServices{};
        PREFSFILE_FillServices(&services_);
        services_.AddCacheIndex = nullptr;
        services_.AddCacheAlias = nullptr;
        services_.diskCacheOptions = nullptr;
        PREFS_SetServices(&services_);
        FreshStore();
    }
    // An empty store with the conductor's rows, the recording handlers and
    // the directories pointing into the test's own.
    void FreshStore() {
        PREFS_Terminate();
        ASSERT_EQ(PREFS_Initialize(), 1);
        // The handlers exist before the browser's defaults are pushed into
        // them, as after the conductor's start.
        static const API_Options html = {
            Recorder<0>::SetOption, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        static const API_Options text = {
            Recorder<1>::SetOption, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        PREFS_RegisterHandler(PREFS_VENDOR, "HTML", &html);
        PREFS_RegisterHandler(PREFS_VENDOR, "TEXT", &text);
        PREFS_LoadConductorDefaults();
        Set("Prefs_Directory", dir_.c_str());
        Set("Home_Directory", "/home/someone");
        Set("Root_Directory", (dir_ + "/root").c_str());
    }
    void TearDown() override {
        PREFS_Terminate();
        PREFS_SetServices(nullptr);
        testsupport::RemoveTree(dir_);
    }
    static void Set(const char *key, const char *value) {
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
    }
    static std::string Get(const char *key) {
        return PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string &path) { return testsupport::ReadFile(path); }
    static void Write(const std::string &path, const std::string &text) {
        testsupport::WriteFile(path, text);
    }
    std::string dir_;
    PrefsServices services_;
};
