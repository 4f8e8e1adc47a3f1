// The composed message: mailboxes, the MIME part tree and the recipient lists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CMailAddress {
public:
    CMailAddress() = default;
    CMailAddress(const std::string& name, const std::string& address)
        : m_name(name), m_address(address) {}
    // Parses one mailbox text: "Name <addr>", "addr (Name)" or a bare address.
    explicit CMailAddress(const std::string& text);

    // The mailbox as written in a header whose first line has column characters before
    // it. A name that must be encoded is converted into the charset (see
    // mime/text_charset.h) and goes out as encoded words.
    std::string Format(bool encode, const std::string& charset, size_t column = 0) const;

    // As given: UTF-8, or bytes already in the message's charset.
    std::string m_name;
    std::string m_address;
};

// A buffer the writer fills with a part's encoded content; owned, never copied.
struct CEncodedBuffer {
    std::unique_ptr<char[]> data;
    size_t length = 0;
    void Reset() {
        data.reset();
        length = 0;
    }
};

class CMailBodyPart {
public:
    CMailBodyPart();
    // Deep copy; the encoded buffer is not copied and the copies of the children point
    // at the new part.
    CMailBodyPart(const CMailBodyPart& other);
    CMailBodyPart& operator=(const CMailBodyPart&) = delete;
    virtual ~CMailBodyPart();

    // Stores the text with CR LF line ends and makes the part text/plain.
    void SetText(const std::string& text);
    // Turns the part into a file part (attachment or embedded image); see attachments.
    bool SetupFilePart(const std::string& path);
    void SetContentId(const std::string& id);
    void SetContentLocation(const std::string& url);
    void SetInline(int on) { m_inline = on; }

    size_t AddChild(const CMailBodyPart& part);
    size_t ChildCount() const { return m_children.size(); }
    CMailBodyPart& ChildAt(size_t index);
    const CMailBodyPart& ChildAt(size_t index) const;
    void RemoveChild(size_t index);
    void RemoveAllChildren() { m_children.clear(); }
    CMailBodyPart* FindChildByType(const std::string& type);

    std::string m_filePath;
    std::string m_fileName;
    std::string m_contentType = "text/plain";
    std::string m_charset = "iso-8859-1";
    std::string m_contentId;
    std::string m_contentLocation;
    std::string m_text;
    CEncodedBuffer m_encoded;
    std::vector<std::unique_ptr<CMailBodyPart>> m_children;
    CMailBodyPart* m_parent = nullptr;
    std::string m_boundary;
    int m_quotedPrintable = 1;
    int m_inline = 0;
};

constexpr int kRecipientTo = 0;
constexpr int kRecipientCc = 1;
constexpr int kRecipientBcc = 2;

class CMailMessage {
public:
    CMailMessage();
    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;
    virtual ~CMailMessage();

    // The header block, every line ending in CR LF, without the empty line after it.
    virtual std::string HeaderText();
    // "Date: " and the current local date, without line end. The header block takes it
    // once, so that every write of the message (its size, then its bytes) is the same.
    virtual std::string DateHeader();

    void SetCharset(const std::string& charset) { m_root.m_charset = charset; }
    void SetMime(int on);
    void SetPlainText(const std::string& text);
    void AddHtml(const std::string& html);
    void AddPart(const CMailBodyPart& part);
    CMailBodyPart& PartAt(size_t index) { return m_root.ChildAt(index); }
    void RemovePart(size_t index) { m_root.RemoveChild(index); }
    void AddHeaderLine(const std::string& line) { m_headerLines.push_back(line); }

    // Splits a list text into mailboxes and appends those with an address; 1 when at
    // least one was appended.
    int AddRecipientList(const std::string& list, int kind);
    // Appends a copy; its index, or -1 for an unknown kind.
    int AddRecipientAddress(const CMailAddress& address, int kind);
    int RecipientCount(int kind) const;
    // nullptr for an unknown kind; an index outside the list throws std::out_of_range.
    const CMailAddress* RecipientAt(int index, int kind) const;
    void RemoveRecipient(int index, int kind);

    CMailAddress m_from;
    // MAIL FROM when it is not m_from's address (-ENVFROM); "<>" is the null sender.
    std::string m_envelopeFrom;
    const std::string& EnvelopeSender() const {
        return m_envelopeFrom.empty() ? m_from.m_address : m_envelopeFrom;
    }
    // As given, like the display names; converted when the header is written.
    std::string m_subject;
    std::string m_mailer;
    CMailAddress m_replyTo;
    CMailBodyPart m_root;
    std::vector<std::unique_ptr<CMailAddress>> m_to, m_cc, m_bcc;
    std::vector<std::string> m_headerLines;
    int m_mime = 0;

private:
    std::vector<std::unique_ptr<CMailAddress>>* ListOf(int kind);
    const std::vector<std::unique_ptr<CMailAddress>>* ListOf(int kind) const;
    void MakeRootContainer();

    std::string m_dateLine;  // the Date line, once taken
};

// The envelope sender of a run: the address of -ENVFROM when given, else of -FROM
// ("<>", the null sender, stays "<>").
std::string EnvelopeSenderOf(const std::string& envelopeFrom, const std::string& fromAddress);

// ";" and line ends become ",", doubled commas collapse, no comma at either end.
void NormalizeAddressList(std::string& text);

// Splits a recipient list text into mailbox texts (commas inside a display name before
// the address, or inside a parenthesised name, stay in their entry).
std::vector<std::string> SplitAddressList(const std::string& list);

// A fresh boundary: "----=_Part_" and 15 hex digits, or the UUID text with -OLDSTYLE.
std::string NewBoundary();

// CR LF line ends everywhere.
std::string NormalizeLineEnds(const std::string& text);
