#include "core/settings.h"

#include <tuple>

RunSettings gSettings;

namespace {

using R = RunSettings;

// The option fields that get their defaults before parsing; every other field keeps what
// program start or the run driver gave it.
constexpr auto kOptionFields = std::make_tuple(
    &R::server, &R::port, &R::authMethod, &R::userName, &R::password, &R::dialUp,
    &R::bindAddress, &R::fromName, &R::fromAddress, &R::replyToName, &R::replyToAddress,
    &R::toList, &R::ccList, &R::bccList, &R::subject, &R::body, &R::attachments, &R::charset,
    &R::mime, &R::html, &R::htmlFile, &R::priority, &R::precedence, &R::organization,
    &R::comment, &R::timeoutMs, &R::confirmReading, &R::testHtml, &R::customHeaders,
    &R::waitAfterMs, &R::waitBeforeMs, &R::ssl, &R::portDefaulted, &R::startTls, &R::oldStyle,
    &R::saveEmlFile, &R::openEmlFile, &R::reportFile, &R::noXMailer, &R::split, &R::messageId,
    &R::dsnNotify, &R::dsnRet, &R::dsnEnvid, &R::passwordEnv, &R::passwordCommand,
    &R::envelopeFrom, &R::noDefaults, &R::account);

}  // namespace

void SetDefaults() {
    // The defaults are the record's own member initialisers.
    const RunSettings defaults{};
    RunSettings& s = gSettings;
    std::apply([&](auto... field) { ((s.*field = defaults.*field), ...); }, kOptionFields);
}

void ResetRunFields() {
    RunSettings& s = gSettings;
    s.ErrorLevel = 0;
    s.WarningLevel = 0;
    s.splitErrorLevel = 0;
    s.splitWarningLevel = 0;
    s.runLogWritten = 0;
    s.resultBox = 0;
    s.sendQuit = 1;
    s.logFile.clear();
    s.debug = 0;
    s.debugTrace = 0;
    s.openHomePage = 0;
    s.openOnlineHelp = 0;
    s.forceUpdateCheck = 0;
    s.suppressUpdateCheck = 0;
    s.updateAnnounced = 0;
    s.ssl = 0;
    s.startTls = 0;
    s.tlsProtocols = 0;
    s.tlsVersionGiven = 0;
    s.ignoreTlsErrors = 0;
    s.emoji = 0;
    s.ignoreAttachErrors = 0;
    s.noMessageId = 0;
    s.charsetGiven = 0;
    s.standardInputTaken = 0;
    s.settingsFilesRead.clear();
    s.spoolFile.clear();
}

std::string DsnNotifyText(int notify) {
    std::string text;
    for (const DsnNotifyWord& w : kDsnNotifyWords) {
        if (!(notify & w.bit)) continue;
        if (!text.empty()) text += ',';
        text += w.word;
    }
    return text;
}

const char* DsnReturnText(int ret) {
    switch (ret) {
        case kRetFull: return "FULL";
        case kRetHeaders: return "HDRS";
        default: return "";
    }
}
