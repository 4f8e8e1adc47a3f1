// Product identity and every web address the program shows or opens.
#pragma once

#include <string>

#include "core/product_info.h"  // made by CMake from core/product.cmake

constexpr int kVersionMajor = TARVELSEND_VERSION_MAJOR;
constexpr int kVersionMinor = TARVELSEND_VERSION_MINOR;

// Banner lines, X-Mailer text and the update agent are kept scrambled (core/scrambled.h).
std::string BannerLine1();       // "tarvelsend 9.1 - command-line e-mail sender"
std::string BannerLine2();       // the copyright line
std::string MailerText();        // "Tarvel Kestrum v9.1"
std::string UpdateAgentText();   // "Tarvel Kestrum Update v9.1 x64"

extern const char* const kProductCaption;       // message-box caption
extern const char* const kUrlHome;              // product home page
extern const char* const kUrlOnlineHelp;        // online help / command reference
extern const char* const kUrlBasics;            // online basics page
extern const char* const kUrlSiteMap;           // maker's site map
extern const char* const kUrlTextCommand;       // help page of the TEXT command
extern const char* const kUrlHtmlCommand;       // help page of the HTML command
extern const char* const kUrlSolutions;         // common problems and their solutions
extern const char* const kUrlSmtpServer;        // "Try to specify -SMTP" note
extern const char* const kUrlFirewall;          // firewall note
extern const char* const kUrlAuthentication;    // relay / authentication note
extern const char* const kMessageIdDomain;      // "@" + word used when the sender has no "@"
