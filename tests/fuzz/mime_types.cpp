// The mime.types reader on any file: the input becomes the user's ~/.mime.types (HOME
// points at a scratch directory), and a lookup either finds a type named there or in
// the system file, or gives the default.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "mime/attachments.h"

namespace {

std::string ScratchHome() {
    char pattern[] = "/tmp/tarvelsend-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    FUZZ_CHECK(dir != nullptr);
    setenv("HOME", dir, 1);
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string home = ScratchHome();
    FreshQuietSettings();
    const std::string path = home + "/.mime.types";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Extensions taken from the input itself, so that its own entries are looked up.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t space = text.find_last_of(" \t");
    const std::string ext = space == std::string::npos ? "bin" : text.substr(space + 1, 16);
    const std::string type = LookupContentType("file." + ext, "default/type");
    FUZZ_CHECK(!type.empty());
    FUZZ_CHECK(type.find_first_of(" \t\r\n") == std::string::npos);
    return 0;
}
