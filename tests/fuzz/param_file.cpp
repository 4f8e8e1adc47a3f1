// Value and configuration files: the raw bytes of a file (any marks, any encoding, any
// zero bytes) become text, and the text becomes at most the word limit of options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmdline/param_file.h"
#include "cmdline/settings_files.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshQuietSettings();
    const std::string text = DecodeParameterBytes(std::string(reinterpret_cast<const char*>(data), size));
    const auto words = SplitConfigText(text);
    FUZZ_CHECK(words.size() <= kMaxConfigWords);
    // The defaults come first, and no section's text is longer than the file's.
    const auto sections = SplitSections(text);
    FUZZ_CHECK(!sections.empty() && sections[0].name.empty());
    for (const auto& section : sections) FUZZ_CHECK(section.text.size() <= text.size() + 1);
    // A command's words hold no more than its text.
    size_t bytes = 0;
    for (const auto& word : SplitCommandWords(text)) bytes += word.size();
    FUZZ_CHECK(bytes <= text.size());
    return 0;
}
