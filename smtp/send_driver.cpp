#include "smtp/send_driver.h"

#include <memory>
#include <new>

#include "app/console.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "mime/compose.h"
#include "mime/message.h"
#include "platform/errors.h"
#include "smtp/attachments.h"
#include "smtp/eml.h"
#include "smtp/mail_exception.h"

namespace {

// Composition and the attachment pre-check; false when the run must stop.
bool Prepare(std::unique_ptr<CMailMessage>& message) {
    RunSettings& s = gSettings;
    if (s.openEmlFile.empty()) {
        try {
            message = ComposeMessage();
            if (!s.ignoreAttachErrors) {
                AttachmentOpenResult opened = OpenAttachments();
                if (opened.error != 0) {
                    s.ErrorLevel = 1;
                    PrintError(StrFormat("File: %s - OS error: %s", opened.path.c_str(),
                                         SystemErrorText(opened.error).c_str()));
                }
            }
        } catch (const std::bad_alloc&) {
            message.reset();
            WriteText("Out of memory\n\n");
            s.ErrorLevel = 16;
        } catch (...) {
            message.reset();
            s.ErrorLevel = 16;
        }
    }
    if (s.ErrorLevel != 0) {
        WriteText("Failed to prepare email for sending\n\n");
        return false;
    }
    return true;
}

void SaveMessage(CMailMessage& message) {
    RunSettings& s = gSettings;
    if (s.split && !s.quiet) {
        SetColorWarning();
        WriteText("Warning: -SPLIT / -TOEACH ignored when saving EML file\n\n");
        SetColorNormal();
    }
    std::string text;
    try {
        SaveEml(message, s.saveEmlFile);
        return;
    } catch (const CMyException& e) {
        if (FacilityOf(e.Code()) == kFacilitySystem) text = SystemErrorText(e.Code() & 0xFFFF);
        else text = "(no additional information available)\n";
    } catch (const std::bad_alloc&) {
        text = SystemErrorText(ERR_OUTOFMEMORY);
    } catch (...) {
        text = SystemErrorText(0);
    }
    s.ErrorLevel = 17;
    PrintError(StrFormat("Couldn't save EML file to disk, Error: %s", text.c_str()));
}

}  // namespace

int SendRun() {
    RunSettings& s = gSettings;
    if (s.ssl && s.startTls) {
        s.startTls = 0;
        SetColorWarning();
        PrintNotice("Warning: STARTTLS and SSL parameters are mutually exclusive");
        SetColorNormal();
        s.WarningLevel = 20;
    }
    if (s.toList.empty() && s.split) {
        s.ErrorLevel = 18;
        PrintError("Error: -TO required when using -SPLIT / -TOEACH parameter");
        return s.ErrorLevel;
    }
    if (!s.saveEmlFile.empty() && !s.openEmlFile.empty()) {
        s.ErrorLevel = 17;
        PrintError("Couldn't save EML file to disk, Error: incompatible parameter OPENEML\n");
        return s.ErrorLevel;
    }
    if ((s.toList.empty() && s.ccList.empty() && s.bccList.empty()) || s.fromAddress.empty()) {
        s.ErrorLevel = 6;
        PrintError("Error: fields TO (CC, BCC) and FROM are required");
        return s.ErrorLevel;
    }

    std::unique_ptr<CMailMessage> message;
    if (!Prepare(message)) return s.ErrorLevel;

    if (s.oldStyle) {
        if (s.authMethod == AUTH_PLAIN) s.authMethod = AUTH_PLAINOLD;
    } else if (s.authMethod == AUTH_NONE && !s.userName.empty() && !s.password.empty()) {
        s.authMethod = AUTH_AUTO;
    }

    if (!s.saveEmlFile.empty()) {
        if (message) SaveMessage(*message);
        return s.ErrorLevel;
    }

    s.ErrorLevel = 16;
    PrintError("Error: sending is not available in this build");
    return s.ErrorLevel;
}
