// Test support for the list files: a private directory with the browser's
// preferences pointing into it, file reading, and the independent HTML
// reader (python3's html.parser) that checks what the writers produce.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "conductor/prefs.h"

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-lists-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(PREFS_Initialize(), 1);
        PREFS_LoadConductorDefaults();
        SetPref("Prefs_Directory", dir_.c_str());
        SetPref("Hotlist_File", "hotlist.html");
        SetPref("Global_History_File", "history.html");
    }
    void TearDown() override {
        PREFS_Terminate();
        std::filesystem::remove_all(dir_);
    }
    static void SetPref(const char *key, const char *value) {
        ASSERT_EQ(PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value), 1);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // One JSON line per anchor ["a", href, name, text, depth] and heading
    // ["h3", text, depth], as python3's html.parser reads the file.
    static std::string PythonAnchors(const std::string &path) {
        std::string command = std::string("/usr/bin/python3 ") + OSTREL_SOURCE_DIR +
                              "/conductor/testdata/lists/anchors.py '" + path + "'";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return "popen failed";
        std::string out;
        char block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
        int status = pclose(pipe);
        return status == 0 ? out : "python failed: " + out;
    }
    std::string dir_;
};
