// The content CDataStuffer makes of a text fed whole, and of the same text fed in pieces
// (dot-stuffed for DATA unless told otherwise); a stream is right when every way of cutting it gives the whole text's result.
// No test framework here, so the fuzz harnesses share it too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "smtp/data_stuffer.h"

// The text in one block, then the end of the data.
inline std::string StuffWhole(const std::string& text,
                              CDataStuffer::Mode mode = CDataStuffer::Mode::DotStuffed) {
    CDataStuffer stuffer(mode);
    std::string out;
    stuffer.Feed(text.data(), text.size(), out);
    stuffer.Finish(out);
    return out;
}

// The text in blocks cut at the given offsets, in rising order, then the end of the data.
inline std::string StuffSplit(const std::string& text, const std::vector<size_t>& cuts,
                              CDataStuffer::Mode mode = CDataStuffer::Mode::DotStuffed) {
    CDataStuffer stuffer(mode);
    std::string out;
    size_t from = 0;
    for (size_t cut : cuts) {
        stuffer.Feed(text.data() + from, cut - from, out);
        from = cut;
    }
    stuffer.Feed(text.data() + from, text.size() - from, out);
    stuffer.Finish(out);
    return out;
}
