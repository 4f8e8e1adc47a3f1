#include "smtp/run_report.h"

#include <chrono>

#include "base/text_util.h"
#include "platform/console_color.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/random.h"

namespace {

// A JSON object or array written member by member, commas placed by the writer.
class CJson {
public:
    std::string text;

    void Open(char bracket) {
        Separate();
        text += bracket;
        m_first = true;
    }
    void Close(char bracket) {
        text += bracket;
        m_first = false;
    }
    void Key(const char* name) {
        Separate();
        text += JsonString(name);
        text += ':';
        m_first = true;  // the value follows without a comma
    }
    void String(std::string_view value) { Raw(JsonString(value)); }
    void Number(int64_t value) { Raw(std::to_string(value)); }
    void Bool(bool value) { Raw(value ? "true" : "false"); }
    void Null() { Raw("null"); }
    // A string, or null when empty.
    void StringOrNull(const std::string& value) {
        if (value.empty()) Null();
        else String(value);
    }

private:
    void Raw(const std::string& value) {
        Separate();
        text += value;
    }
    void Separate() {
        if (!m_first) text += ',';
        m_first = false;
    }
    bool m_first = true;
};

void Reply(CJson& j, const ReplyFacts& reply) {
    if (reply.code == 0 && reply.text.empty()) {
        j.Null();
        return;
    }
    j.Open('{');
    j.Key("code");
    if (reply.code == 0) j.Null();
    else j.Number(reply.code);
    j.Key("enhanced");
    j.StringOrNull(reply.enhanced);
    j.Key("text");
    j.String(reply.text);
    j.Close('}');
}

void Failure(CJson& j, bool failed, const RunFailure& f) {
    if (!failed) {
        j.Null();
        return;
    }
    j.Open('{');
    j.Key("step");
    j.String(FailureStepName(f.step));
    j.Key("class");
    j.String(FailureClassName(f.cls));
    j.Key("reply");
    Reply(j, f.reply);
    j.Key("text");
    j.String(f.text);
    j.Close('}');
}

void Connection(CJson& j, const ConnectionRecord& c) {
    if (!c.attempted) {
        j.Null();
        return;
    }
    j.Open('{');
    j.Key("server");
    j.String(c.server);
    j.Key("address");
    j.StringOrNull(c.address);
    j.Key("port");
    j.Number(c.port);
    j.Key("tls");
    if (!c.tls) {
        j.Null();
    } else {
        j.Open('{');
        j.Key("version");
        j.String(c.tlsVersion);
        j.Key("cipher");
        j.String(c.tlsCipher);
        j.Key("certificate_subject");
        j.StringOrNull(c.certificateSubject);
        j.Key("certificate_verified");
        j.Bool(c.certificateVerified);
        j.Close('}');
    }
    j.Key("auth_mechanism");
    j.StringOrNull(c.authMechanism);
    j.Key("ehlo");
    j.Open('[');
    for (const std::string& line : c.ehlo) j.String(line);
    j.Close(']');
    j.Close('}');
}

void Transaction(CJson& j, const TransactionRecord& t) {
    j.Open('{');
    j.Key("message_id");
    j.StringOrNull(t.messageId);
    j.Key("sender");
    j.String(t.sender);
    j.Key("recipients");
    j.Open('[');
    for (const RecipientResult& r : t.recipients) {
        j.Open('{');
        j.Key("address");
        j.String(r.address);
        j.Key("accepted");
        j.Bool(r.accepted);
        j.Key("reply");
        Reply(j, r.reply);
        j.Close('}');
    }
    j.Close(']');
    j.Key("data_bytes");
    if (t.ended) j.Number(static_cast<int64_t>(t.dataBytes));
    else j.Null();
    j.Key("end_of_data_reply");
    if (t.ended) Reply(j, t.endReply);
    else j.Null();
    j.Key("queue_id");
    j.StringOrNull(t.queueId);
    j.Key("failure");
    Failure(j, t.failed, t.failure);
    j.Close('}');
}

void Hex4(std::string& out, unsigned value) {
    out += StrFormat("\\u%04x", value & 0xFFFF);
}

}  // namespace

std::string JsonString(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() + 2 : maxBytes + 16);
    out += '"';
    size_t i = 0;
    bool cut = false;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (i + 1 > maxBytes) {
                cut = true;
                break;
            }
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) Hex4(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        char32_t point = 0;
        const size_t n = Utf8SequenceAt(text, i, &point);
        if (i + (n == 0 ? 1 : n) > maxBytes) {
            cut = true;
            break;
        }
        if (n == 0) {
            out += "\\ufffd";  // one byte that starts no well-formed sequence
            ++i;
        } else if (point < 0xA0 || point == 0x2028 || point == 0x2029) {
            Hex4(out, static_cast<unsigned>(point));  // C1 controls and JavaScript's line ends
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    if (cut) out += kCutMark;
    out += '"';
    return out;
}

const char* RunOutcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Sent: return "sent";
        case RunOutcome::SentWithWarnings: return "sent-with-warnings";
        case RunOutcome::Saved: return "saved";
        case RunOutcome::Failed: return "failed";
    }
    return "failed";
}

std::string Rfc3339Utc(int64_t unixMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds{unixMs}};
    const sys_days day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{at - day};
    return StrFormat("%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count()),
                     static_cast<int>(time.subseconds().count()));
}

std::string RunReportJson(const RunReport& report) {
    static const CRunRecord kEmpty;
    const CRunRecord& record = report.record ? *report.record : kEmpty;
    CJson j;
    j.Open('{');
    j.Key("schema");
    j.Number(kReportSchema);
    j.Key("version");
    j.String(report.version);
    j.Key("start");
    j.String(Rfc3339Utc(report.startUnixMs));
    j.Key("duration_ms");
    j.Number(report.durationMs);
    j.Key("exit_code");
    j.Number(report.exitCode);
    j.Key("outcome");
    j.String(RunOutcomeName(report.outcome));
    j.Key("warnings");
    j.Open('[');
    for (const RecordedWarning& w : report.warnings) {
        j.Open('{');
        j.Key("level");
        j.Number(w.level);
        j.Key("text");
        j.String(w.text);
        j.Close('}');
    }
    j.Close(']');
    j.Key("failure");
    Failure(j, record.failed, record.failure);
    j.Key("connection");
    Connection(j, record.connection);
    j.Key("transactions");
    j.Open('[');
    for (const TransactionRecord& t : record.transactions) Transaction(j, t);
    j.Close(']');
    j.Close('}');
    return j.text + "\n";
}

bool WriteReportFile(const std::string& path, const std::string& text, std::string* why) {
    if (path == "-") {
        WriteStandardOutput(text);
        return true;
    }
    uint8_t random[8] = {};
    std::string suffix;
    if (RandomBytes(random, sizeof random))
        for (uint8_t b : random) suffix += StrFormat("%02x", b);
    const std::string temporary = DirectoryOf(path) + "." + FileNameOf(path) + ".tmp-" + suffix;
    CFile file;
    bool ok = file.OpenWriteTruncate(temporary);
    if (ok) {
        ok = file.Write(text);
        file.Close();
        if (ok) ok = ReplaceFileWith(path, temporary);
    }
    if (ok) return true;
    const int error = GetLastErrorNum();
    if (why) *why = Trim(SystemErrorText(error));
    RemoveFile(temporary);
    // An old document must not pass for this run's.
    RemoveFile(path);
    return false;
}
