#include "app/sendmail_mode.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text_util.h"
#include "cmdline/param_file.h"
#include "cmdline/parser.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/header_block.h"
#include "mime/headers.h"
#include "mime/input_text.h"
#include "mime/message.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/system.h"
#include "smtp/run_record.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
// The largest message file a run sends (smtp/eml_send.cpp).
constexpr uint64_t kMaxSpooled = 0xFFFFFFFFull;
// How much of an outside text an error line shows.
constexpr size_t kMaxShown = 100;

// What the command line decided for the message, kept for the spooling step.
struct SendmailState {
    std::vector<std::string> recipients;  // from the arguments
    std::string fromAddress;              // of a From line the run adds
    std::string fromName;                 // its name when -F and -FROMNAME give none
};
SendmailState gState;

bool Refuse(int level, const std::string& line) {
    gSettings.ErrorLevel = level;
    PrintError(line);
    return false;
}

bool IsAtomText(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string::npos;
}

// A local part that needs no quotes: atoms joined by single dots.
bool IsDotAtom(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '.' ? text[i - 1] == '.' : !IsAtomText(c)) return false;
    }
    return true;
}

// user@host, as sendmail names a sender nobody named; "" when the login name cannot be
// the local part of an address as it is.
std::string LocalSender() {
    const std::string user = LoginName();
    if (!IsDotAtom(user)) return std::string();
    const std::string host = LocalHostName();
    return IsDotAtom(host) ? user + "@" + host : user;
}

// The recipient lists of the -OPENEML path are texts split at "," and ";": an address
// holding one of these, or quotes and parentheses, would not arrive as one.
bool FitsRecipientList(const std::string& address) {
    return address.find_first_of(",;\"()") == std::string::npos;
}

void AddOnce(std::vector<std::string>& list, const std::string& address) {
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

std::string FromLine() {
    const RunSettings& s = gSettings;
    const std::string& name = s.fromName.empty() ? gState.fromName : s.fromName;
    return "From: " + CMailAddress(name, gState.fromAddress).Format(true, s.charset, 6);
}

// The recipients of the run: the arguments', then the header's with -t.
bool SetRecipients(const SendmailArgs& args, const AddressList& header) {
    RunSettings& s = gSettings;
    std::vector<std::string> all = gState.recipients;
    if (args.recipientsFromHeader) {
        if (!header.unreadable.empty())
            return Refuse(kExitNotOneMailbox,
                          "Error: no address can be read from this recipient of the message: " +
                              CutUtf8(header.unreadable.front(), kMaxShown));
        for (const std::string& address : header.addresses) AddOnce(all, address);
    }
    if (all.empty())
        return Refuse(kExitNoAddresses, "Error: no recipients: To, Cc and Bcc of the message name none, "
                                        "and no argument names one");
    std::string list;
    for (const std::string& address : all) {
        if (!FitsRecipientList(address))
            return Refuse(kExitNotOneMailbox,
                          "Error: this address cannot be sent to: " + CutUtf8(address, kMaxShown));
        if (!list.empty()) list += ", ";
        list += address;
    }
    // Envelope recipients only: the message brings its own header lines.
    s.toList.clear();
    s.ccList.clear();
    s.bccList = list;
    return true;
}

bool ReadFailed() {
    return Refuse(kExitFileNotRead,
                  "Error: standard input cannot be read: " + Trim(SystemErrorText(GetLastErrorNum())));
}

bool WriteFailed(const std::string& path) {
    return Refuse(kExitFileNotRead, "Error: the message cannot be kept in " + path + ": " +
                                        Trim(SystemErrorText(GetLastErrorNum())));
}

}  // namespace

bool ApplySendmailArgs(const SendmailArgs& args) {
    RunSettings& s = gSettings;
    gState = SendmailState();
    // The default settings describe a server and an account; a message of their own
    // (recipients, subject, text, files, extra lines) is not this one.
    s.recipients.clear();
    s.recipientNames.clear();
    s.toList.clear();
    s.ccList.clear();
    s.bccList.clear();
    s.subject.clear();
    s.body.clear();
    s.attachments.clear();
    s.htmlFile.clear();
    s.html = 0;
    s.mime = 0;
    s.testHtml = 0;
    s.customHeaders.clear();
    s.saveEmlFile.clear();
    s.openEmlFile.clear();
    s.split = 0;

    // The options' own value rules, so a value is refused as -NOTIFY, -RET or -ENVID is.
    const std::pair<const char*, const std::string*> dsn[] = {
        {"-NOTIFY", &args.notify}, {"-RET", &args.ret}, {"-ENVID", &args.envid}};
    for (const auto& [option, value] : dsn) {
        if (value->empty()) continue;
        std::string name = option;
        std::string text = *value;
        int fromFile = 0;
        ApplyOption(name, text, fromFile);
        if (s.ErrorLevel != 0) return false;
    }

    if (!args.fullName.empty()) s.fromName = args.fullName;
    const CMailAddress configured(s.fromAddress);
    const CMailAddress given(args.envelopeSender);
    if (!args.envelopeSender.empty()) s.envelopeFrom = args.envelopeSender;
    else if (s.envelopeFrom.empty())
        s.envelopeFrom = !s.fromAddress.empty() ? configured.m_address : LocalSender();
    if (!args.envelopeSender.empty() && given.m_address != "<>") {
        gState.fromAddress = given.m_address;
    } else if (!s.fromAddress.empty() && configured.m_address != "<>") {
        // The settings' null sender (-FROM <>) is an envelope's, never a From line's.
        gState.fromAddress = configured.m_address;
        gState.fromName = configured.m_name;
    } else {
        gState.fromAddress = LocalSender();
    }
    if (s.envelopeFrom.empty() || gState.fromAddress.empty())
        return Refuse(kExitNoAddresses, "Error: no sender: give one with -f, or -FROM in the settings file");

    for (const std::string& word : args.recipients) {
        const AddressList list = ReadAddressList(word);
        if (!list.unreadable.empty())
            return Refuse(kExitNoAddresses,
                          "Error: not a recipient address: " + CutUtf8(word, kMaxShown));
        for (const std::string& address : list.addresses) AddOnce(gState.recipients, address);
    }
    if (gState.recipients.empty() && !args.recipientsFromHeader)
        return Refuse(kExitNoAddresses, "Error: no recipients: name them as arguments, or take them "
                                        "from the message's To, Cc and Bcc with -t");
    return true;
}

bool SpoolSendmailMessage(const SendmailArgs& args) {
    RunSettings& s = gSettings;
    if (!TakeStandardInput()) return false;
    CFile in;
    if (!in.OpenStandardInput()) {
        return Refuse(kExitFileNotOpened, "Error: there is no standard input to read the message from: " +
                                              Trim(SystemErrorText(GetLastErrorNum())));
    }
    CFile out;
    std::string path;
    if (!out.CreatePrivateTemp(path))
        return Refuse(kExitFileNotRead, "Error: no temporary file to keep the message in: " +
                                            Trim(SystemErrorText(GetLastErrorNum())));
    s.spoolFile = path;  // removed at the run's end from here on

    CInputText input(args.dotEndsInput);
    std::string chunk(kChunk, '\0');
    std::string text;  // converted, not yet written
    bool atEnd = false;
    auto readMore = [&]() {
        size_t got = 0;
        if (!in.ReadSome(chunk.data(), chunk.size(), got)) return false;
        if (got == 0) {
            input.Finish(text);
            atEnd = true;
        } else if (input.Feed(chunk.data(), got, text)) {
            atEnd = true;
        }
        return true;
    };

    // The header block, held whole up to its bound.
    CHeaderBlockScan scan;
    std::optional<HeaderBlockSplit> split;
    const std::string tooLarge = "Error: the message's header block is larger than 1 MiB";
    while (!split) {
        if (!readMore()) return ReadFailed();
        split = scan.Next(text, atEnd);
        if (!split && text.size() > kMaxHeaderBlock) return Refuse(kExitBadHeaderLine, tooLarge);
    }
    if (split->end - split->begin > kMaxHeaderBlock) return Refuse(kExitBadHeaderLine, tooLarge);
    const AddedFields added{FromLine(), CurrentDateLine(), NewMessageIdLine(gState.fromAddress)};
    const RewrittenHeader header =
        RewriteHeaderBlock(text.substr(split->begin, split->end - split->begin), added);
    if (!header.error.empty()) return Refuse(kExitBadHeaderLine, "Error: " + header.error);
    if (!SetRecipients(args, header.recipients)) return false;

    // Then the body, streamed.
    uint64_t total = header.block.size() + 2;
    if (!out.Write(header.block + "\r\n")) return WriteFailed(path);
    text.erase(0, split->body);
    for (;;) {
        total += text.size();
        if (total > kMaxSpooled) return Refuse(kExitFileTooBig, "Error: the message is larger than 4 GiB");
        if (!text.empty() && !out.Write(text)) return WriteFailed(path);
        text.clear();
        if (atEnd) break;
        if (!readMore()) return ReadFailed();
    }
    out.Close();
    s.openEmlFile = path;
    return true;
}

void PrintSendmailFailure() {
    const RunSettings& s = gSettings;
    const CRunRecord& record = RunRecord();
    std::string line;
    if (record.failed) {
        const RunFailure& f = record.failure;
        line = std::string("tarvelsend: not sent (") + FailureStepName(f.step) + ", " +
               FailureClassName(f.cls) + "): " + Trim(f.text);
        if (f.step == FailureStep::Connect && record.connection.attempted)
            line += StrFormat(" - %s port %u", record.connection.server.c_str(), record.connection.port);
        if (!f.reply.text.empty())
            line += "\ntarvelsend: the server replied: " + ShownReply(f.reply.text);
    } else {
        std::string text = LastErrorLine();
        if (text.compare(0, 7, "Error: ") == 0) text.erase(0, 7);
        if (text.empty()) text = ExitCodeText(s.ErrorLevel);
        line = "tarvelsend: " + text;
    }
    WriteAlways(line + "\n");
}
