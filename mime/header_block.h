// The header block of a message handed over whole (the sendmail interface), and what its
// callers rely on: Bcc lines never travel, the recipients may come from To, Cc and Bcc,
// and From, Date and Message-ID are added when missing. Text here has CR LF line ends
// (see CInputText).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The largest header block taken; a longer one is refused, as it would be held whole.
constexpr size_t kMaxHeaderBlock = 1024 * 1024;

// Where the header block ends in the text read so far.
struct HeaderBlockSplit {
    size_t begin = 0;  // past a leading "From " line (an mbox postmark), which is dropped
    size_t end = 0;    // the block: [begin, end), every line ending in CR LF
    size_t body = 0;   // where the body starts: past the empty line, or at the first line
                       // that is neither a field nor the continuation of one
};
// The split, or nothing while the text may still go on to lengthen the block. At the end
// of the input (`complete`, the last line ended) the whole text is the block when nothing
// ends it.
std::optional<HeaderBlockSplit> SplitHeaderBlock(const std::string& text, bool complete);
// The same as the text grows at its end (nothing before its end may change): each call
// goes on from the last whole line the one before saw, so a block read a few bytes at a
// time is still looked at once.
class CHeaderBlockScan {
public:
    std::optional<HeaderBlockSplit> Next(const std::string& text, bool complete);

private:
    HeaderBlockSplit m_split;
    size_t m_pos = 0;  // the start of the first line not yet judged
    bool m_first = true;
};

// The fields of a header block: each with its continuation lines and their CR LF line
// ends, without the CR LF that ends it.
std::vector<std::string> HeaderFields(const std::string& block);
// The name of a field ("Subject" of "Subject: x"), blanks before the colon left out.
std::string FieldName(const std::string& field);
// The value of a field, unfolded: the text after the colon with its line ends removed.
std::string FieldValue(const std::string& field);

// The addresses of an RFC 5322 address list (To, Cc, Bcc), local part "@" domain of each
// mailbox: display names, comments, quoted strings and groups understood
// ("undisclosed-recipients:;" names nobody); encoded words are display text like any
// other. A mailbox from which no address can be read goes to `unreadable` as written.
struct AddressList {
    std::vector<std::string> addresses;
    std::vector<std::string> unreadable;
};
AddressList ReadAddressList(const std::string& value);

// The lines to add when the message lacks them, each without its line end.
struct AddedFields {
    std::string from;       // "From: ..."
    std::string date;       // "Date: ..."
    std::string messageId;  // "Message-ID: <...>"; "" adds none
};

struct RewrittenHeader {
    std::string block;       // the header block to send, lines ending in CR LF
    AddressList recipients;  // To, Cc and Bcc, in that order of appearance, without repeats
    std::string error;       // why the block cannot be sent; the rest is then unset
};
// The block as it is sent: without Bcc and Resent-Bcc fields, with the missing fields
// added at its end, and with lines longer than 998 octets folded at white space.
RewrittenHeader RewriteHeaderBlock(const std::string& block, const AddedFields& added);
