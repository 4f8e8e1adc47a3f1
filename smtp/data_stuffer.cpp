#include "smtp/data_stuffer.h"

#include <cstring>

void CDataStuffer::Feed(const char* data, size_t length, std::string& out) {
    const char* p = data;
    const char* end = data + length;
    if (m_pendingCr && p < end) {
        m_pendingCr = false;
        out += "\r\n";
        if (*p == '\n') ++p;
    }
    while (p < end) {
        if (m_lineStart) {
            m_lineStart = false;
            if (*p == '.' && m_mode == Mode::DotStuffed) out += '.';
        }
        // Copy the run up to the next line end in one piece.
        const char* run = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        m_lineStart = true;
        if (*p == '\n') {
            out += "\r\n";
            ++p;
        } else if (p + 1 == end) {
            m_pendingCr = true;  // decided by the next block or by Finish
            ++p;
        } else {
            out += "\r\n";
            p += p[1] == '\n' ? 2 : 1;
        }
    }
}

void CDataStuffer::EndLine(std::string& out) {
    if (m_pendingCr) {
        m_pendingCr = false;
        out += "\r\n";
    } else if (!m_lineStart) {
        out += "\r\n";
    }
    m_lineStart = true;
}

void CDataStuffer::Finish(std::string& out) {
    EndLine(out);
    if (m_mode == Mode::DotStuffed) out += ".\r\n";
}
