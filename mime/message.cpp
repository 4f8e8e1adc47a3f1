#include "mime/message.h"

#include <stdexcept>

#include "base/text_util.h"
#include "core/product.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "platform/file.h"
#include "platform/uuid.h"

namespace {
const char kPreamble[] = "This is a multi-part message in MIME format";
}

std::string NormalizeLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string NewBoundary() {
    std::string uuid = NewUuidText();
    if (uuid.empty()) return std::string();
    if (gSettings.oldStyle) return uuid;
    std::string digits = ToUpperAscii(RemoveChars(uuid, "-"));
    return "----=_Part_" + digits.substr(0, 15);
}

// ---- CMailAddress ----------------------------------------------------------------

CMailAddress::CMailAddress(const std::string& text) {
    std::string t = Trim(text);
    size_t lt = t.find('<');
    size_t gt = t.find('>');
    if (lt != std::string::npos && gt != std::string::npos && gt >= lt + 2) {
        m_address = t.substr(lt + 1, gt - lt - 1);
        m_name = Trim(t.substr(0, lt));
        return;
    }
    size_t lp = t.find('(');
    size_t rp = t.rfind(')');
    if (lp != std::string::npos && rp != std::string::npos && rp >= lp + 2) {
        m_address = TrimRight(t.substr(0, lp));
        m_name = Trim(t.substr(lp + 1, rp - lp - 1));
        return;
    }
    m_address = t;
}

std::string EnvelopeSenderOf(const std::string& envelopeFrom, const std::string& fromAddress) {
    return CMailAddress(envelopeFrom.empty() ? fromAddress : envelopeFrom).m_address;
}

// ---- CMailBodyPart ---------------------------------------------------------------

CMailBodyPart::CMailBodyPart() : m_boundary(NewBoundary()) {}

CMailBodyPart::CMailBodyPart(const CMailBodyPart& other)
    : m_filePath(other.m_filePath),
      m_fileName(other.m_fileName),
      m_contentType(other.m_contentType),
      m_charset(other.m_charset),
      m_contentId(other.m_contentId),
      m_contentLocation(other.m_contentLocation),
      m_text(other.m_text),
      m_parent(other.m_parent),
      m_boundary(other.m_boundary),
      m_quotedPrintable(other.m_quotedPrintable),
      m_inline(other.m_inline) {
    m_children.reserve(other.m_children.size());
    for (const auto& child : other.m_children) {
        auto copy = std::make_unique<CMailBodyPart>(*child);
        copy->m_parent = this;
        m_children.push_back(std::move(copy));
    }
}

CMailBodyPart::~CMailBodyPart() = default;

void CMailBodyPart::SetText(const std::string& text) {
    m_text = NormalizeLineEnds(text);
    m_contentType = "text/plain";
}

bool CMailBodyPart::SetupFilePart(const std::string& path) {
    m_filePath = path;
    m_fileName = FileNameOf(path);
    RegisterOpenFile(path);
    m_contentType = LookupContentType(path, "application/octet-stream");
    return true;
}

void CMailBodyPart::SetContentId(const std::string& id) {
    m_contentId = id;
    m_contentLocation.clear();
}

void CMailBodyPart::SetContentLocation(const std::string& url) {
    m_contentLocation = url;
    m_contentId.clear();
}

size_t CMailBodyPart::AddChild(const CMailBodyPart& part) {
    auto copy = std::make_unique<CMailBodyPart>(part);
    copy->m_parent = this;
    m_children.push_back(std::move(copy));
    return m_children.size() - 1;
}

CMailBodyPart& CMailBodyPart::ChildAt(size_t index) {
    if (index >= m_children.size()) throw std::invalid_argument("part index out of range");
    return *m_children[index];
}

const CMailBodyPart& CMailBodyPart::ChildAt(size_t index) const {
    if (index >= m_children.size()) throw std::invalid_argument("part index out of range");
    return *m_children[index];
}

void CMailBodyPart::RemoveChild(size_t index) {
    if (index >= m_children.size()) throw std::invalid_argument("part index out of range");
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
}

CMailBodyPart* CMailBodyPart::FindChildByType(const std::string& type) {
    for (auto& child : m_children)
        if (child->m_contentType == type) return child.get();
    return nullptr;
}

// ---- CMailMessage ----------------------------------------------------------------

CMailMessage::CMailMessage() : m_mailer(MailerText()) {}

CMailMessage::~CMailMessage() = default;

void CMailMessage::MakeRootContainer() {
    m_root.SetText(kPreamble);
    m_root.m_contentType = "multipart/mixed";
}

void CMailMessage::SetMime(int on) {
    on = on ? 1 : 0;
    if (m_mime == on) return;
    m_mime = on;
    m_root.RemoveAllChildren();
    if (on) {
        std::string kept = m_root.m_text;
        MakeRootContainer();
        if (!kept.empty()) SetPlainText(kept);
    }
}

void CMailMessage::SetPlainText(const std::string& text) {
    if (!m_mime) {
        m_root.SetText(text);
        return;
    }
    if (CMailBodyPart* plain = m_root.FindChildByType("text/plain")) {
        plain->SetText(text);
        return;
    }
    MakeRootContainer();
    CMailBodyPart part;
    part.m_charset = m_root.m_charset;
    part.SetText(text);
    m_root.AddChild(part);
}

void CMailMessage::AddHtml(const std::string& html) {
    if (CMailBodyPart* existing = m_root.FindChildByType("text/html")) {
        existing->SetText(html);
        existing->m_contentType = "text/html";
        return;
    }
    MakeRootContainer();
    CMailBodyPart part;
    part.SetText(html);
    part.m_contentType = "text/html";
    part.m_charset = m_root.m_charset;
    m_root.AddChild(part);
}

void CMailMessage::AddPart(const CMailBodyPart& part) {
    SetMime(1);
    m_root.AddChild(part);
}

std::vector<std::unique_ptr<CMailAddress>>* CMailMessage::ListOf(int kind) {
    switch (kind) {
        case kRecipientTo: return &m_to;
        case kRecipientCc: return &m_cc;
        case kRecipientBcc: return &m_bcc;
        default: return nullptr;
    }
}

const std::vector<std::unique_ptr<CMailAddress>>* CMailMessage::ListOf(int kind) const {
    return const_cast<CMailMessage*>(this)->ListOf(kind);
}

int CMailMessage::AddRecipientList(const std::string& list, int kind) {
    auto* target = ListOf(kind);
    if (!target) return 0;
    int added = 0;
    for (const std::string& entry : SplitAddressList(list)) {
        CMailAddress address(entry);
        if (address.m_address.empty()) continue;
        target->push_back(std::make_unique<CMailAddress>(address));
        added = 1;
    }
    return added;
}

int CMailMessage::AddRecipientAddress(const CMailAddress& address, int kind) {
    auto* target = ListOf(kind);
    if (!target) return -1;
    target->push_back(std::make_unique<CMailAddress>(address));
    return static_cast<int>(target->size()) - 1;
}

int CMailMessage::RecipientCount(int kind) const {
    const auto* list = ListOf(kind);
    return list ? static_cast<int>(list->size()) : 0;
}

const CMailAddress* CMailMessage::RecipientAt(int index, int kind) const {
    const auto* list = ListOf(kind);
    if (!list) return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= list->size())
        throw std::invalid_argument("recipient index out of range");
    return (*list)[static_cast<size_t>(index)].get();
}

void CMailMessage::RemoveRecipient(int index, int kind) {
    auto* list = ListOf(kind);
    if (!list) return;
    if (index < 0 || static_cast<size_t>(index) >= list->size())
        throw std::invalid_argument("recipient index out of range");
    list->erase(list->begin() + index);
}

// ---- address lists ---------------------------------------------------------------

void NormalizeAddressList(std::string& text) {
    for (char& c : text)
        if (c == ';' || c == '\r' || c == '\n') c = ',';
    size_t pos;
    while ((pos = text.find(",,")) != std::string::npos) text.erase(pos, 1);
    size_t begin = text.find_first_not_of(',');
    if (begin == std::string::npos) {
        text.clear();
        return;
    }
    size_t end = text.find_last_not_of(',');
    text = text.substr(begin, end - begin + 1);
}

std::vector<std::string> SplitAddressList(const std::string& list) {
    std::vector<std::string> entries;
    std::string current;
    int depth = 0;
    bool sawAt = false;
    auto finish = [&]() {
        std::string entry = Trim(current);
        if (!entry.empty()) entries.push_back(entry);
        current.clear();
        sawAt = false;
    };
    for (char c : list) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == '@') sawAt = true;
        if ((c == ',' || c == ';') && sawAt && depth == 0) {
            finish();
            continue;
        }
        current += c;
    }
    finish();
    return entries;
}
