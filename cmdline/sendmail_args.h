// The command line of the sendmail interface, as cron, git send-email and mail programs
// write it. Its words never reach the option walker: a caller's word cannot become one
// of our options, and a recipient is only ever a recipient.
#pragma once

#include <string>
#include <vector>

// Whether the program was started under the name sendmail (through a link, or a copy
// named sendmail.exe): the base name of argv[0], "/" and "\" both separating folders.
bool IsSendmailName(const std::string& argv0);

struct SendmailArgs {
    std::vector<std::string> recipients;  // the address arguments, as given
    bool recipientsFromHeader = false;    // -t: also To, Cc and Bcc of the message
    bool dotEndsInput = true;             // -i and -oi clear it
    std::string envelopeSender;           // -f or -r; "" when not given
    std::string fullName;                 // -F: the name of a From line the run adds
    // As -NOTIFY, -RET and -ENVID take them ("" when not given); their value rules are
    // the option table's.
    std::string notify;                   // -N
    std::string ret;                      // -R
    std::string envid;                    // -V
    bool verbose = false;                 // -v: progress on standard error
    std::string error;                    // why the command line cannot be used
};

// Reads the words after argv[0]. Options come first, in the getopt manner: flags may be
// joined ("-ti"), a value follows its letter in the same word or the next one ("-fme",
// "-f me"). The first word that is no option, or "--", ends them; every word after it
// is a recipient. Letters without a use here are ignored, as callers expect, and those
// that take a value take it along; -bp and -q (the queue) and modes other than -bm are
// usage errors.
SendmailArgs ReadSendmailArgs(const std::vector<std::string>& words);
