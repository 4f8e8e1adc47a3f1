// Shared by the command-line tests: a fresh settings record and a parse of a word list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/option_table.h"
#include "cmdline/parser.h"
#include "core/console.h"
#include "core/settings.h"

inline void ResetSettingsForTest() {
    gSettings = RunSettings();
    ResetRunFields();
    SetDefaults();
    InitOptionNames();
}

// Parses the words as arguments 1..n of a fresh run; returns ParseArguments' result.
inline int ParseWords(const std::vector<std::string>& words) {
    ResetSettingsForTest();
    std::vector<const char*> argv{"tarvelsend"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string CaptureOutput(Fn fn) {
    testing::internal::CaptureStdout();
    ResetConsoleDetection();
    fn();
    std::string out = testing::internal::GetCapturedStdout();
    ResetConsoleDetection();
    return out;
}

inline std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// A command line, the text field it must leave and the warning level it must set.
struct TextFieldCase {
    std::vector<std::string> words;
    std::string RunSettings::*field;
    std::string expected;
    int warning;
};

inline void ExpectTextFields(const std::vector<TextFieldCase>& cases) {
    for (const TextFieldCase& c : cases) {
        std::string out = CaptureOutput([&] { EXPECT_EQ(ParseWords(c.words), 0) << Join(c.words); });
        EXPECT_EQ(gSettings.*c.field, c.expected) << Join(c.words);
        EXPECT_EQ(gSettings.WarningLevel, c.warning) << Join(c.words) << "\n" << out;
    }
}
