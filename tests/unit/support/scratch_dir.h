// A test fixture with its own scratch directory and a clean, quiet settings record.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "mime/attachments.h"
#include "support/settings_reset.h"

class ScratchDirTest : public FreshSettingsTest {
protected:
    void SetUp() override {
        FreshSettingsTest::SetUp();
        gSettings.quiet = 1;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string(info->test_suite_name()) + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        CloseAttachments();  // files held open by the attachment pre-check
        std::filesystem::remove_all(dir_);
        FreshSettingsTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& content = "x") {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).string();
    }
    std::filesystem::path dir_;
};
