// Value and configuration files: the raw bytes of a file (any marks, any encoding, any
// zero bytes) become text, and the text becomes at most the word limit of options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmdline/param_file.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshQuietSettings();
    const std::string text = DecodeParameterBytes(std::string(reinterpret_cast<const char*>(data), size));
    const auto words = SplitConfigText(text);
    FUZZ_CHECK(words.size() <= kMaxConfigWords);
    return 0;
}
