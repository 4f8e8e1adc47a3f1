// The second-thread writer: blocks reach the job whole and in order, the first failure
// stops it and comes back to the caller with its last error number.
#include "net/background_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"

namespace {

constexpr SECURITY_STATUS kFailed = static_cast<SECURITY_STATUS>(0x80090326u);

TEST(BackgroundWriter, BlocksArriveInOrderUntilTheFirstFailure) {
    struct Case {
        const char* name;
        int failAt;  // -1: no failure
    };
    for (const Case& c : {Case{"no failure", -1}, Case{"first block fails", 0}, Case{"later block fails", 5}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        int calls = 0;
        SECURITY_STATUS pushed = SEC_E_OK;
        SECURITY_STATUS finished;
        {
            CBackgroundWriter writer([&](const uint8_t* data, size_t length) {
                seen.emplace_back(reinterpret_cast<const char*>(data), length);
                if (calls++ == c.failAt) {
                    SetLastErrorNum(10054);
                    return kFailed;
                }
                return SEC_E_OK;
            });
            std::string block;
            for (int i = 0; i < 40 && pushed == SEC_E_OK; ++i) {
                block.assign(1000 + i, static_cast<char>('a' + i % 26));
                pushed = writer.Push(reinterpret_cast<const uint8_t*>(block.data()), block.size());
                // The writer holds its own copy.
                block.assign(block.size(), '#');
            }
            SetLastErrorNum(0);
            finished = writer.Finish();
        }
        if (c.failAt < 0) {
            EXPECT_EQ(pushed, SEC_E_OK);
            EXPECT_EQ(finished, SEC_E_OK);
            ASSERT_EQ(seen.size(), 40u);
        } else {
            EXPECT_EQ(finished, kFailed);
            EXPECT_EQ(GetLastErrorNum(), 10054);
            EXPECT_TRUE(pushed == SEC_E_OK || pushed == kFailed);
            // Nothing after the failed block reaches the job.
            ASSERT_EQ(seen.size(), static_cast<size_t>(c.failAt + 1));
        }
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], std::string(1000 + i, static_cast<char>('a' + i % 26))) << "block " << i;
    }
}

TEST(BackgroundWriter, FinishingTwiceAndFinishingEmptyAreHarmless) {
    int calls = 0;
    CBackgroundWriter writer([&](const uint8_t*, size_t) {
        ++calls;
        return SEC_E_OK;
    });
    EXPECT_EQ(writer.Finish(), SEC_E_OK);
    EXPECT_EQ(writer.Finish(), SEC_E_OK);
    EXPECT_EQ(calls, 0);
}

}  // namespace
