// A fixture whose cases start with, and leave behind, the settings record as its type
// defines it, so that no case sees what another one set.
#pragma once

#include <gtest/gtest.h>

#include "core/settings.h"

class FreshSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { gSettings = RunSettings{}; }
    void TearDown() override { gSettings = RunSettings{}; }
};
