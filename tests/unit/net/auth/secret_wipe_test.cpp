#include "net/auth/secret_wipe.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "platform/system.h"

namespace {

// After a wipe the container is empty and no byte of its buffer, including bytes past
// a later, shorter content, still holds the secret.
template <class Container>
void ExpectWiped(Container secret, Container shorter) {
    secret = shorter;  // keeps the long buffer; its tail still holds the old secret
    Wipe(secret);
    EXPECT_TRUE(secret.empty());
    const auto* bytes = reinterpret_cast<const unsigned char*>(secret.data());
    for (size_t i = 0; i < secret.capacity() * sizeof(secret[0]); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(SecretWipe, ClearsTheWholeBufferOfEveryContainerKind) {
    ExpectWiped<std::string>(std::string(100, 'p'), "pw");
    ExpectWiped<std::string>("short", "");
    ExpectWiped<std::u16string>(std::u16string(50, u'p'), u"pw");
    ExpectWiped<std::vector<uint8_t>>(std::vector<uint8_t>(64, 0xAB), {1, 2});
}

TEST(SecretWipe, WipeOnExitRunsOnTheExceptionalPathToo) {
    std::string secret(40, 's');
    try {
        CWipeOnExit wipe(secret);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(secret.empty());
}

TEST(SecretWipe, MemoryOfAProcessHoldingAPasswordIsPrivate) {
    KeepMemoryPrivate();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // the rest of the test run may want core files
}

}  // namespace
