#include "app/settings.h"

RunSettings gSettings;

void SetDefaults() {
    RunSettings& s = gSettings;
    s.server = "127.0.0.1";
    s.port = 587;
    s.authMethod = AUTH_NONE;
    s.userName.clear();
    s.password.clear();
    s.dialUp = 0;
    s.bindAddress.clear();
    s.fromName.clear();
    s.fromAddress.clear();
    s.replyToName.clear();
    s.replyToAddress.clear();
    s.toList.clear();
    s.ccList.clear();
    s.bccList.clear();
    s.subject.clear();
    s.body.clear();
    s.attachments.clear();
    s.charset = kDefaultCharset;
    s.mime = 0;
    s.html = 0;
    s.htmlFile.clear();
    s.priority = 3;
    s.precedence.clear();
    s.organization.clear();
    s.comment.clear();
    s.timeoutMs = 60000;
    s.confirmReading = 0;
    s.testHtml = 0;
    s.customHeaders.clear();
    s.waitAfterMs = 0;
    s.waitBeforeMs = 0;
    s.ssl = 0;
    s.portDefaulted = 1;
    s.startTls = 0;
    s.oldStyle = 0;
    s.saveEmlFile.clear();
    s.openEmlFile.clear();
    s.noXMailer = 0;
    s.split = 0;
    s.messageId.clear();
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
    s.sessionAuthMethod = 0;
    s.inEhlo = 0;
    s.serverOffersLogin = 0;
    s.serverOffersNtlm = 0;
    s.serverOffersCramMd5 = 0;
    s.serverOffersPlain = 0;
    s.serverOffersStartTls = 0;
}
