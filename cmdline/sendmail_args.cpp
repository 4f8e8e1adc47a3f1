#include "cmdline/sendmail_args.h"

#include <cstring>

#include "base/text_util.h"

namespace {

// Letters whose value follows them; an ignored one still takes its value, or the value
// would be read as a recipient (-X /var/log/x, -C file, -h 17, -O Option=value, ...).
constexpr const char* kValueLetters = "ABbCDdeFfhLMNOopQRrVX";

// The name of an option for the error lines, with the value it was given.
std::string Shown(char letter, const std::string& value) {
    return std::string("-") + letter + value;
}

// -b: the mode. Only delivery of one message (-bm, the default) is ours.
void TakeMode(const std::string& mode, SendmailArgs& out) {
    if (mode == "m") return;
    if (mode == "p")
        out.error = "-bp: the mail queue cannot be listed; messages are sent at once, never queued";
    else
        out.error = "-b" + mode + ": only -bm (send the message on standard input) is supported";
}

void TakeValue(char letter, const std::string& value, SendmailArgs& out) {
    switch (letter) {
        case 'f':
        case 'r': out.envelopeSender = value; break;
        case 'F': out.fullName = value; break;
        case 'N': out.notify = value; break;
        case 'R': out.ret = value; break;
        case 'V': out.envid = value; break;
        case 'b': TakeMode(value, out); break;
        case 'o':
            // -oi: a lone dot is text; -oem, -oep, -odb, -odi and the rest change
            // nothing in a run that sends at once and reports on standard error.
            if (value == "i") out.dotEndsInput = false;
            break;
        default: break;  // -B8BITMIME, -B7BIT (the message is sent as it is), -X, -C, ...
    }
}

}  // namespace

bool IsSendmailName(const std::string& argv0) {
    const size_t slash = argv0.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    return EqualsNoCase(base, "sendmail") || EqualsNoCase(base, "sendmail.exe");
}

SendmailArgs ReadSendmailArgs(const std::vector<std::string>& words) {
    SendmailArgs out;
    size_t i = 0;
    for (; i < words.size() && out.error.empty(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-') break;
        for (size_t k = 1; k < word.size() && out.error.empty(); ++k) {
            const char letter = word[k];
            if (letter == 'q') {
                out.error = Shown('q', word.substr(k + 1)) +
                            ": there is no mail queue to run; messages are sent at once";
                break;
            }
            if (letter != '\0' && std::strchr(kValueLetters, letter)) {
                std::string value = word.substr(k + 1);
                if (value.empty()) {
                    if (i + 1 >= words.size()) {
                        out.error = Shown(letter, "") + " needs a value";
                        break;
                    }
                    value = words[++i];
                }
                TakeValue(letter, value, out);
                break;  // the value was the rest of the word
            }
            switch (letter) {
                case 't': out.recipientsFromHeader = true; break;
                case 'i': out.dotEndsInput = false; break;
                case 'v': out.verbose = true; break;
                default: break;  // -m, -n, -s, -G, -U, ...: nothing to do
            }
        }
    }
    if (!out.error.empty()) return out;
    for (; i < words.size(); ++i) out.recipients.push_back(words[i]);
    return out;
}
