#include "app/help.h"

#include <algorithm>

#include "app/console.h"
#include "app/product.h"
#include "app/settings.h"

namespace {

constexpr size_t kNameColumn = 16;
constexpr const char* kArrow = "-- ";

const std::vector<HelpGroup>& Groups() {
    static const std::vector<HelpGroup> kGroups = {
        {{"-SMTP", "-SERVER"},
         {"Specifies SMTP server IP address or name, if not specified",
          "localhost (127.0.0.1) is used"}},
        {{"-PORT"},
         {"Specifies SMTP server port number, if not specified", "default (587) is used"}},
        {{"-TO"},
         {"Destination email address or list of addresses separated", "by ',' or ';'"}},
        {{"-TONAME"},
         {"Display name of a recipient; each -TONAME goes with the next",
          "-TO or -CC address given without a name"}},
        {{"-TOEACH", "-SPLIT"},
         {"Send a separate copy of the message to each -TO recipient"}},
        {{"-CC"}, {"Carbon copy address or list of addresses separated", "by ',' or ';'"}},
        {{"-BCC"},
         {"Blind carbon copy address or list of addresses separated", "by ',' or ';'"}},
        {{"-MSG", "-BODY", "-TEXT", "-MESSAGE"},
         {"Message text; several of them are joined together", "in the given order"}},
        {{"-ENTER", "-CR"}, {"Adds a line break to the message text"}},
        {{"-EMOJI", "-EMOTE", "-SMILEY"},
         {"Replace text emoticons like :-) in the subject and", "message text by emoji"}},
        {{"-FROM"}, {"Sender email address"}},
        {{"-FROMNAME"}, {"Sender display name"}},
        {{"-SUBJECT", "-SUBJ"}, {"Subject of the message"}},
        {{"-REPLYTO"}, {"Reply-to email address"}},
        {{"-REPLYTONAME"}, {"Reply-to display name"}},
        {{"-ATTACH", "-FILE"},
         {"Attach a file; wildcards like *.txt are allowed and the",
          "option can be given more than once"}},
        {{"-IGNOREATTACHERRORS", "-IAE"},
         {"Send the message even when an attachment", "cannot be read"}},
        {{"-USEFILE", "-UF"},
         {"Take parameter from a text file",
          "for example -TO -USEFILE c:\\files\\recipients.txt",
          "            -BODY -UF c:\\files\\body.txt",
          "this parameter can be used with any other parameter"}},
        {{"-CONFIG", "-CFG"},
         {"Replace part of the command line with contents of", "configuration text file"}},
        {{"-AUTH"},
         {"SMTP authentication - method:",
          "-AUTH PLAIN    -- Plain authentication method is used",
          "-AUTH LOGIN    -- Login authentication method is used",
          "-AUTH NTLM     -- NTLM authentication method is used",
          "-AUTH CRAM-MD5 -- CRAM-MD5 authentication is used",
          "-AUTH AUTO     -- detect auth type automatically",
          "-AUTH XOAUTH2     -- OAuth 2.0 access token given by -PASS",
          "-AUTH OAUTHBEARER -- the same token in the form of RFC 7628",
          "default        -- no authentication is used",
          "Authentication (except NTLM) requires -USER and -PASS"}},
        {{"-USER", "-USERNAME"}, {"User name for SMTP authentication"}},
        {{"-PASS", "-PASSWORD"}, {"Password for SMTP authentication"}},
        {{"-SSL"},
         {"Use TLS from the first byte of the connection",
          "(port 465 is used when -PORT is not given)"}},
        {{"-STARTTLS"}, {"Switch the connection to TLS with the STARTTLS command"}},
        {{"-TLS"},
         {"TLS version used in connection to the SMTP server:",
          "-TLS 1.0              -- v1.0 of Transport Layer Security",
          "-TLS 1.1              -- v1.1",
          "-TLS 1.2              -- v1.2",
          "-TLS 1.3              -- v1.3",
          "-TLS SSLv3            -- v3.0 of Secure Sockets Layer",
          "-TLS ALL or -TLS ANY  -- Allows Windows to choose the best method",
          "default               -- ANY is the default parameter"}},
        {{"-IGNORETLSERRORS", "-ITE"},
         {"Accept the server certificate even when it", "cannot be verified"}},
        {{"-HELO"}, {"Name sent with the EHLO or HELO command", "(default is this computer's name)"}},
        {{"-HEADER"},
         {"Add a custom header line, for example", "-HEADER X-Ticket: 4711"}},
        {{"-NOXMAILER"}, {"Leave out the X-Mailer header"}},
        {{"-MESSAGEID", "-MSGID", "-ID"}, {"Use this Message-ID instead of a generated one"}},
        {{"-NOID"}, {"Leave out the Message-ID header"}},
        {{"-MIME"}, {"Send the message text MIME encoded"}},
        {{"-HTML"}, {"The message text is HTML"}},
        {{"-HTMLFILE"},
         {"Send an HTML file as the message; its local images are", "embedded in the message"}},
        {{"-TESTHTML"}, {"Send a built-in HTML test message"}},
        {{"-CHARSET"}, {"Character set of the message (default is UTF-8)"}},
        {{"-PRIORITY"},
         {"Set email priority (default is NORMAL):",
          "-PRIORITY 5 or LOWEST",
          "-PRIORITY 4 or LOW",
          "-PRIORITY 3 or NORMAL",
          "-PRIORITY 2 or HIGH",
          "-PRIORITY 1 or HIGHEST",
          "-PRIORITY 0 or NOTSET"}},
        {{"-COMMENT"}, {"Add a Comments header"}},
        {{"-ORGANIZATION", "-ORG"}, {"Add an Organization header"}},
        {{"-PRECEDENCE"}, {"Add a Precedence header, for example bulk or list"}},
        {{"-CONFIRM", "-RC"}, {"Ask the recipient for a read confirmation"}},
        {{"-DIAL"}, {"Bring up a dial-up connection before sending"}},
        {{"-IP"}, {"Local IP address to connect from"}},
        {{"-TIMEOUT"}, {"Set server timeouts in seconds (default is 60)"}},
        {{"-WAITBEFORE"}, {"Wait this many seconds before sending (default is 0)"}},
        {{"-WAITAFTER"}, {"Wait this many seconds after sending (default is 0)"}},
        {{"-HIDE"}, {"Release the console, nothing more is shown"}},
        {{"-QUIET", "-Q"}, {"Quiet mode, nothing is shown"}},
        {{"-DEBUG", "-D"}, {"Show the settings and the server's replies"}},
        {{"-DEBUGX", "-DX"}, {"Like -DEBUG, and also show every line sent to the server"}},
        {{"-SAVEEML"}, {"Save the message to an .EML file instead of sending it"}},
        {{"-OPENEML"}, {"Send a message saved earlier as an .EML file"}},
        {{"-LOG"}, {"Append a line about the result to this log file"}},
        {{"-LOGSUCCESS", "-LS"}, {"Append a line to this log file when the message is sent"}},
        {{"-LOGFAILURE", "-LF"}, {"Append a line to this log file when sending fails"}},
        {{"-RESULT", "-POPUP"}, {"Show the result in a message box"}},
        {{"-HOME", "-HOMEPAGE"}, {"Open the program's home page"}},
        {{"-LU", "-DOUPDATE"}, {"Look for a newer version now"}},
        {{"-DLU", "-DONTUPDATE"}, {"Do not look for a newer version automatically"}},
        {{"-ONLINEHELP", "-OH", "-??"}, {"Open the online help"}},
        {{"-HELP", "-H", "-?"}, {"Display this help screen"}},
    };
    return kGroups;
}

std::string PadTo(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::vector<std::string> FormatHelpGroup(const HelpGroup& group) {
    std::vector<std::string> out;
    if (group.names.empty()) return out;
    const std::string& first = group.names[0];
    // A long first name pushes its whole description to the right.
    const std::string lead = first.size() >= kNameColumn ? first + "   " : PadTo(first, kNameColumn);
    const size_t column = lead.size() + std::string(kArrow).size();

    const size_t rows = std::max(group.names.size(), std::max<size_t>(group.lines.size(), 1));
    for (size_t i = 0; i < rows; ++i) {
        const std::string desc = i < group.lines.size() ? group.lines[i] : std::string();
        if (i == 0) {
            out.push_back(lead + kArrow + desc);
        } else if (i < group.names.size()) {
            out.push_back(desc.empty() ? group.names[i] : PadTo(group.names[i], column) + desc);
        } else {
            out.push_back(std::string(column, ' ') + desc);
        }
    }
    return out;
}

void ShowHelp() {
    if (gSettings.quiet) return;
    WriteLine();
    WriteLine("Command(s)         Description");
    WriteLine(std::string(78, '-'));
    for (const HelpGroup& g : Groups()) {
        for (const std::string& line : FormatHelpGroup(g)) WriteLine(line);
        WriteLine();
    }
    WriteLine();
    WriteLine();

    const std::string b = Bullet() + " ";
    auto heading = [](const char* text) {
        SetColorHeading();
        WriteLine(text);
        SetColorNormal();
    };

    heading("REQUIRED PARAMETERS");
    WriteLine(b + "Provide a sender and recipient email address.");
    WriteLine("  " + b + "FROM");
    WriteLine("  " + b + "TO (or CC or BCC)");
    WriteLine(b + "Usually, an SMTP server address is required.");
    WriteLine("  " + b + "SERVER");
    WriteLine();

    heading("EXAMPLES");
    WriteLine(b + "tarvelsend -FROM sender@example.com -TO recipient@example.com -TEXT My first email");
    WriteLine(b + "tarvelsend -FROM sender@example.com -TO one@example.com, two@example.com");
    WriteLine(std::string(14, ' ') + "-TEXT My 2nd email -SUBJECT Hello world -SERVER mail.example.com");
    WriteLine();

    heading("MORE EXAMPLES");
    WriteText(b);
    SetColorHighlight();
    WriteText(kUrlHome);
    SetColorNormal();
    WriteLine();
    WriteLine(b + kUrlOnlineHelp);
    WriteLine(b + kUrlBasics);
}
