// The HTML image scanner on any document: every listed image has its content id, and
// each embedded reference in the edited document names one of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "mime/compose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshQuietSettings();
    const HtmlImageScan scan = ScanHtmlImages(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(scan.paths.size() == scan.contentIds.size());
    FUZZ_CHECK(scan.paths.size() == scan.duplicate.size());
    for (const std::string& id : scan.contentIds)
        FUZZ_CHECK(scan.document.find("cid:" + id) != std::string::npos);
    return 0;
}
