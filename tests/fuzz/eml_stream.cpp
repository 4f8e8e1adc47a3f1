// A saved message streamed in blocks becomes the same DATA content as when it is fed
// whole, whatever the block edges; and that content can never end the data early. The
// BDAT content (line ends only) holds for every split as well, and the measure before
// MAIL, cut the same way, is that content's size without the stuffing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "smtp/eml.h"
#include "support/stuffer_util.h"

namespace {

// Block sizes come from the input's first bytes so the fuzzer steers the edges too: the
// text is cut after every block, the sizes taken in turn.
std::vector<size_t> BlockCuts(size_t length, const std::vector<size_t>& sizes) {
    std::vector<size_t> cuts;
    size_t at = 0;
    for (size_t i = 0;; ++i) {
        at += sizes[i % sizes.size()];
        if (at >= length) break;
        cuts.push_back(at);
    }
    return cuts;
}

// The message's own bytes of DATA content (at least its end-of-data line): that line and
// the doubled dots taken away.
std::string Unstuffed(const std::string& data) {
    std::string out;
    bool lineStart = true;
    const size_t end = data.size() - 3;
    for (size_t i = 0; i < end; ++i) {
        if (lineStart && data[i] == '.') ++i;
        out += data[i];
        lineStart = data[i] == '\n';
    }
    return out;
}

EmlFacts Measured(const std::string& text, const std::vector<size_t>& cuts) {
    CEmlMeasure measure;
    size_t from = 0;
    for (size_t cut : cuts) {
        measure.Feed(text.data() + from, cut - from);
        from = cut;
    }
    measure.Feed(text.data() + from, text.size() - from);
    return measure.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 3; ++i) sizes.push_back(1 + data[i] % 17);
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    const std::string whole = StuffWhole(text);
    FUZZ_CHECK(StuffSplit(text, BlockCuts(text.size(), sizes)) == whole);
    FUZZ_CHECK(StuffSplit(text, BlockCuts(text.size(), {1})) == whole);

    // Every line end is CR LF, and the only line that is a lone "." is the last one.
    FUZZ_CHECK(whole.size() >= 3 && whole.compare(whole.size() - 3, 3, ".\r\n") == 0);
    FUZZ_CHECK(whole.size() == 3 || whole.compare(whole.size() - 5, 2, "\r\n") == 0);
    for (size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] == '\n') FUZZ_CHECK(i > 0 && whole[i - 1] == '\r');
        if (whole[i] == '\r') FUZZ_CHECK(i + 1 < whole.size() && whole[i + 1] == '\n');
    }
    const size_t end = whole.find("\r\n.\r\n");
    FUZZ_CHECK(end == std::string::npos || end + 5 == whole.size());
    FUZZ_CHECK(whole.rfind(".\r\n", 0) != 0 || whole.size() == 3);

    // For BDAT only the line ends change: stuffing those bytes gives the DATA content.
    const CDataStuffer::Mode lineEnds = CDataStuffer::Mode::LineEndsOnly;
    const std::string lines = StuffWhole(text, lineEnds);
    FUZZ_CHECK(StuffSplit(text, BlockCuts(text.size(), sizes), lineEnds) == lines);
    FUZZ_CHECK(StuffWhole(lines) == whole);

    const EmlFacts facts = Measured(text, BlockCuts(text.size(), sizes));
    FUZZ_CHECK(facts.size == Unstuffed(whole).size());
    bool high = false;
    for (unsigned char c : text) high = high || c > 127;
    FUZZ_CHECK(facts.eightBit == high);
    FUZZ_CHECK(!facts.eightBitHeader || facts.eightBit);
    return 0;
}
