#include "cmdline/option_table.h"

#include "app/text_util.h"

std::vector<std::string> optionNames;
int optionCount = 0;

void InitOptionNames() {
    optionNames = {
        "-SMTP", "-SERVER", "-PORT", "-AUTH", "-USER", "-USERNAME", "-PASS", "-PASSWORD",
        "-DIAL", "-IP", "-FROMNAME", "-FROM", "-REPLAYTONAME", "-REPLYTONAME", "-REPLAYTO",
        "-REPLYTO", "-TO", "-CC", "-BCC", "-SUBJECT", "-SUBJ", "-BODY", "-TEXT", "-MESSAGE",
        "-MSG", "-ATTACH", "-FILE", "-CHARSET", "-MIME", "-HTML", "-HTMLFILE", "-PRIORITY",
        "-ORGANIZATION", "-ORG", "-PRECEDENCE", "-COMMENT", "-QUIET", "-Q", "-DEBUG", "-D",
        "-HOME", "-HOMEPAGE", "-TIMEOUT", "-RESULT", "-POPUP", "-CONFIRM", "-RC",
        "-ONLINEHELP", "-OH", "-??", "-TESTHTML", "-LOG", "-LU", "-DOUPDATE", "-DLU",
        "-DONTUPDATE", "-WAITBEFORE", "-WAITAFTER", "-HEADER", "-SSL", "-DEBUGX", "-DX",
        "-STARTTLS", "-OLDSTYLE", "-NOXMAILER", "-ENTER", "-CR", "-SAVEEML", "-OPENEML",
        "-CONFIG", "-CFG", "-TOEACH", "-SPLIT", "-HIDE", "-HELO", "-IGNOREATTACHERRORS",
        "-IAE", "-LOGSUCCESS", "-LS", "-LOGFAILURE", "-LF", "-TONAME", "-NOID", "-TLS",
        "-IGNORETLSERRORS", "-ITE", "-EMOJI", "-EMOTE", "-SMILEY", "-ID", "-MSGID",
        "-MESSAGEID", "-UF", "-USEFILE",
    };
    optionCount = static_cast<int>(optionNames.size());
}

int FindOption(const std::string& word) {
    for (int i = 0; i < optionCount; ++i)
        if (EqualsNoCase(word, optionNames[static_cast<size_t>(i)])) return i;
    return -1;
}

bool IsFileMarkerIndex(int index) { return index >= 0 && index >= optionCount - 2; }
