#include "mime/input_text.h"

bool CInputText::Feed(const char* data, size_t length, std::string& out) {
    for (size_t i = 0; i < length && !m_ended; ++i) {
        const char c = data[i];
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            if (m_dotHeld) {
                m_ended = true;
                break;
            }
            out += "\r\n";
            m_lineStart = true;
            m_pendingCr = c == '\r';
            continue;
        }
        if (m_dotHeld) {
            out += '.';
            m_dotHeld = false;
        }
        if (m_lineStart && m_dotEnds && c == '.') {
            m_dotHeld = true;
            m_lineStart = false;
            continue;
        }
        m_lineStart = false;
        out += c;
    }
    return m_ended;
}

void CInputText::Finish(std::string& out) {
    if (m_ended) return;
    if (m_dotHeld) {
        m_dotHeld = false;
        m_ended = true;
        return;
    }
    if (!m_lineStart) out += "\r\n";
    m_lineStart = true;
}
