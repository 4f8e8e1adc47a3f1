// Lenient base64 decoding never fails on text, and it decodes what the encoder wrote.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "mime/encodings.h"
#include "net/auth/base64_lenient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Base64DecodeLenient(input);
    FUZZ_CHECK(decoded.size() <= size * 3 / 4 + 3);

    for (bool oneLine : {true, false}) {
        const std::string encoded = Base64Encode(data, size, oneLine);
        FUZZ_CHECK(Base64DecodeLenient(encoded) == input);
    }
    return 0;
}
