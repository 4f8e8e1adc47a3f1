// The argument parser on any words. Words are separated by zero bytes. Options that
// read files or let go of the console are left out: they would make the harness read
// whatever path the input names or lose libFuzzer's own output; value and
// configuration files have their own harness.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "cmdline/option_table.h"
#include "cmdline/parser.h"
#include "fuzz_util.h"

namespace {

bool Excluded(const std::string& word) {
    const std::string upper = ToUpperAscii(word);
    for (const char* name : {"-UF", "-USEFILE", "-CONFIG", "-CFG", "-HIDE"})
        if (upper.rfind(name, 0) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitOptionNames();
        return true;
    }();
    (void)ready;
    FreshQuietSettings();
    std::vector<std::string> words{"tarvelsend"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    words.push_back(current);
    for (const std::string& w : words)
        if (Excluded(w)) return 0;
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    ParseArguments(static_cast<int>(words.size()), argv.data());
    return 0;
}
