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
#include "testing/python.h"
#include "testing/tempdir.h"

class ListFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("ostrel-lists");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(PREFS_Initialize(), 1);
        PREFS_LoadConductorDefaults();
        SetPref("Prefs_Directory", dir_.c_str());
        SetPref("Hotlist_File", "hotlist.html");
        SetPref("Global_History_File", "history.html");
    }
    void TearDown() override {
        PREFS_Terminate();
        testsupport::RemoveTree(dir_);
    }
    static void SetPref(const char *key, const char *value) {
        ASSERT_EQ(PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value), 1);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string &path) { return testsupport::ReadFile(path); }
    static void Write(const std::string &path, const std::string &text) {
        testsupport::WriteFile(path, text);
    }
    // One JSON line per anchor ["a", href, name, text, depth] and heading
    // ["h3", text, depth], as python3's html.parser reads the file.
    static std::string PythonAnchors(const std::string &path) {
        std::string command = std::string(testsupport::kPython3) + " " + OSTREL_SOURCE_DIR +
                              "/conductor/testdata/lists/anchors.py '" + path + "'";
        int status = -1;
        std::string out =
            testsupport::RunCommand(command, 60, testsupport::Errors::Inherit, &status);
        if (status == -1) return "popen failed";
        return status == 0 ? out : "python failed: " + out;
    }
    std::string dir_;
};
