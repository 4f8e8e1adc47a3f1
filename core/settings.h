// The one process-wide record of every option value and of the run state; what one SMTP
// session learns stays with its connection (smtp/session.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/auth_method.h"
#include "core/tls_protocols.h"

struct RecipientEntry {
    std::string text;  // the option's value, unchanged
    int kind = 0;      // 0 = To, 1 = Cc
};

// Defaults that option rules also fall back to (-CHARSET, -PORT and -TIMEOUT without a
// usable value).
inline constexpr const char* kDefaultCharset = "UTF-8";
inline constexpr int kDefaultPort = 587;
inline constexpr int kDefaultTimeoutMs = 60000;

// -NOTIFY: when the server is asked for a delivery status notification (RFC 3461 4.1),
// as bits; NEVER stands alone. 0: not given, the server's default applies.
enum DsnNotify : int {
    kNotifyNever = 1,
    kNotifySuccess = 2,
    kNotifyFailure = 4,
    kNotifyDelay = 8,
};
struct DsnNotifyWord {
    const char* word;
    int bit;
};
// The words as RFC 3461 spells them, in the order they are sent.
inline constexpr DsnNotifyWord kDsnNotifyWords[] = {{"NEVER", kNotifyNever},
                                                   {"SUCCESS", kNotifySuccess},
                                                   {"FAILURE", kNotifyFailure},
                                                   {"DELAY", kNotifyDelay}};
// -RET: how much of the message a notification returns (RFC 3461 4.3); 0: not given.
enum DsnReturn : int { kRetFull = 1, kRetHeaders = 2 };

// The -NOTIFY bits as the parameter value, e.g. "SUCCESS,DELAY"; "" for 0.
std::string DsnNotifyText(int notify);
// The -RET value as the parameter value, "FULL" or "HDRS"; "" for 0.
const char* DsnReturnText(int ret);

struct RunSettings {
    // Run control and outcome
    int ErrorLevel = 0;
    int WarningLevel = 0;
    int splitErrorLevel = 0;
    int splitWarningLevel = 0;
    int runLogWritten = 0;
    int quiet = 0;
    int debug = 0;
    int debugTrace = 0;
    int resultBox = 0;
    int waitBeforeMs = 0;
    int waitAfterMs = 0;
    int openHomePage = 0;
    int openOnlineHelp = 0;
    int forceUpdateCheck = 0;
    int suppressUpdateCheck = 0;
    int autoUpdateCheck = 0;
    int updateAnnounced = 0;
    int sendQuit = 1;
    int configDepth = 0;
    int standardInputTaken = 0;  // -UF - or -OPENEML - has read it; it cannot be read twice
    std::vector<std::string> settingsFilesRead;  // default and -CONFIG files, for -DEBUG
    std::string spoolFile;       // the private copy of -OPENEML -, removed when the run ends
    std::string programDir;
    std::string workingDir;
    std::string htmlDir;
    int attachmentLinePrinted = 0;

    // Server and connection
    std::string server = "127.0.0.1";
    int port = kDefaultPort;
    int portDefaulted = 1;
    int ssl = 0;
    int startTls = 0;
    int tlsProtocols = 0;
    int tlsVersionGiven = 0;
    int ignoreTlsErrors = 0;
    int authMethod = AUTH_NONE;
    std::string userName;
    std::string password;
    std::string passwordEnv;      // -PASSENV: the variable the password comes from
    std::string passwordCommand;  // -PASSCMD: the command whose first line is the password
    std::string bindAddress;
    std::string heloName;
    int timeoutMs = kDefaultTimeoutMs;
    int dialUp = 0;
    int oldStyle = 0;

    // Addresses
    std::string fromName;
    std::string fromAddress;
    std::string envelopeFrom;  // -ENVFROM: MAIL FROM when it differs from the From header
    std::string replyToName;
    std::string replyToAddress;
    std::vector<RecipientEntry> recipients;
    std::vector<std::string> recipientNames;
    std::string toList;
    std::string ccList;
    std::string bccList;
    int split = 0;

    // Content
    std::string subject;
    std::string body;
    std::string attachments;
    int ignoreAttachErrors = 0;
    std::string charset = kDefaultCharset;
    int charsetGiven = 0;
    int mime = 0;
    int html = 0;
    std::string htmlFile;
    int testHtml = 0;
    int emoji = 0;
    int priority = 3;
    std::string organization;
    std::string comment;
    std::string precedence;
    int confirmReading = 0;
    std::vector<std::string> customHeaders;
    int noXMailer = 0;
    std::string messageId;
    int noMessageId = 0;

    // Delivery status notifications
    int dsnNotify = 0;      // kNotify* bits
    int dsnRet = 0;         // kRet*
    std::string dsnEnvid;   // -ENVID, checked to be printable US-ASCII

    // Files
    std::string logFile;
    std::string logSuccessFile;
    std::string logFailureFile;
    std::string saveEmlFile;
    std::string openEmlFile;
    std::string reportFile;  // -REPORT: "" none, "-" standard output

    // Default settings
    int noDefaults = 0;      // -NODEFAULTS: neither default settings file is read
    std::string account;     // -ACCOUNT: the section applied
};

extern RunSettings gSettings;

// Puts the option defaults in place before parsing.
void SetDefaults();

// Resets the run-control fields and the flags the run driver owns.
void ResetRunFields();
