#include "cmdline/sendmail_args.h"

#include <gtest/gtest.h>

// Rows name only the fields that differ from a plain run.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Words = std::vector<std::string>;

TEST(SendmailArgs, NameOfTheProgram) {
    const struct {
        const char* argv0;
        bool sendmail;
    } cases[] = {
        {"sendmail", true},
        {"/usr/sbin/sendmail", true},
        {"/usr/lib/sendmail", true},
        {"./sendmail", true},
        {"C:\\Program Files\\tarvelsend\\sendmail.exe", true},
        {"Z:\\tmp\\SENDMAIL.EXE", true},
        {"sendmail.exe", true},
        {"tarvelsend", false},
        {"/usr/bin/tarvelsend", false},
        {"tarvelsend.exe", false},
        {"/usr/sbin/sendmail.real", false},
        {"/home/sendmail/tarvelsend", false},
        {"mysendmail", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSendmailName(c.argv0), c.sendmail) << c.argv0;
}

// What a run takes from each command line; fields not named keep their defaults.
TEST(SendmailArgs, Translation) {
    struct Case {
        Words words;
        Words recipients;
        bool fromHeader = false;
        bool dotEnds = true;
        std::string sender;
        std::string name;
        std::string notify, ret, envid;
        bool verbose = false;
    };
    const Case cases[] = {
        // Debian's cron.
        {.words = {"-FCronDaemon", "-i", "-B8BITMIME", "-oem", "-oi", "-t"}, .fromHeader = true,
         .dotEnds = false, .name = "CronDaemon"},
        // git send-email, with and without an envelope sender.
        {.words = {"-i", "a@example.com", "b@example.com"},
         .recipients = {"a@example.com", "b@example.com"}, .dotEnds = false},
        {.words = {"-f", "me@example.com", "-i", "a@example.com"}, .recipients = {"a@example.com"},
         .dotEnds = false, .sender = "me@example.com"},
        // A mail program: options, then "--" and the recipients.
        {.words = {"-oi", "-oem", "--", "a@example.com"}, .recipients = {"a@example.com"}, .dotEnds = false},
        {.words = {"--", "-t", "-f"}, .recipients = {"-t", "-f"}},
        // Joined values and separate ones; the last sender given holds.
        {.words = {"-fme@x", "-r", "other@x", "r@x"}, .recipients = {"r@x"}, .sender = "other@x"},
        {.words = {"-F", "Cron Daemon", "-f<>"}, .sender = "<>", .name = "Cron Daemon"},
        // Flags joined in one word; a value letter takes the rest of its word.
        {.words = {"-ti"}, .fromHeader = true, .dotEnds = false},
        {.words = {"-itv"}, .fromHeader = true, .dotEnds = false, .verbose = true},
        {.words = {"-tfme@x"}, .fromHeader = true, .sender = "me@x"},
        // DSN, as -NOTIFY, -RET and -ENVID take it.
        {.words = {"-N", "success,failure", "-R", "hdrs", "-V", "id-1", "a@x"}, .recipients = {"a@x"},
         .notify = "success,failure", .ret = "hdrs", .envid = "id-1"},
        {.words = {"-Nnever", "-Rfull", "-Vq"}, .notify = "never", .ret = "full", .envid = "q"},
        // Accepted and ignored, values taken along so they are no recipients.
        {.words = {"-bm", "-odi", "-odb", "-oep", "-B7BIT", "-X", "/tmp/log", "-C", "/etc/x.cf", "-h",
                   "3", "-O", "DeliveryMode=b", "-L", "tag", "-m", "-n", "-G", "-U", "a@x"},
         .recipients = {"a@x"}},
        // -o with its value in the next word, as getopt reads it.
        {.words = {"-o", "i", "a@x"}, .recipients = {"a@x"}, .dotEnds = false},
        // The first word that is no option ends them.
        {.words = {"a@x", "-t", "b@x"}, .recipients = {"a@x", "-t", "b@x"}},
        {.words = {"-i", "-", "a@x"}, .recipients = {"-", "a@x"}, .dotEnds = false},
        {.words = {}},
    };
    for (const Case& c : cases) {
        const SendmailArgs a = ReadSendmailArgs(c.words);
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        EXPECT_EQ(a.error, "") << line;
        EXPECT_EQ(a.recipients, c.recipients) << line;
        EXPECT_EQ(a.recipientsFromHeader, c.fromHeader) << line;
        EXPECT_EQ(a.dotEndsInput, c.dotEnds) << line;
        EXPECT_EQ(a.envelopeSender, c.sender) << line;
        EXPECT_EQ(a.fullName, c.name) << line;
        EXPECT_EQ(a.notify, c.notify) << line;
        EXPECT_EQ(a.ret, c.ret) << line;
        EXPECT_EQ(a.envid, c.envid) << line;
        EXPECT_EQ(a.verbose, c.verbose) << line;
    }
}

TEST(SendmailArgs, UsageErrors) {
    const struct {
        Words words;
        const char* error;
    } cases[] = {
        {{"-bp"}, "-bp: the mail queue cannot be listed; messages are sent at once, never queued"},
        {{"-q"}, "-q: there is no mail queue to run; messages are sent at once"},
        {{"-q30m"}, "-q30m: there is no mail queue to run; messages are sent at once"},
        {{"-i", "-qR@x"}, "-qR@x: there is no mail queue to run; messages are sent at once"},
        {{"-bs"}, "-bs: only -bm (send the message on standard input) is supported"},
        {{"-b", "v", "a@x"}, "-bv: only -bm (send the message on standard input) is supported"},
        {{"-i", "-f"}, "-f needs a value"},
        {{"-t", "-N"}, "-N needs a value"},
    };
    for (const auto& c : cases) {
        const SendmailArgs a = ReadSendmailArgs(c.words);
        EXPECT_EQ(a.error, c.error) << c.words[0];
        EXPECT_TRUE(a.recipients.empty()) << c.words[0];
    }
}

}  // namespace
