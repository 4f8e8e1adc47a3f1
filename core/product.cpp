#include "core/product.h"

#include "core/scrambled.h"

namespace {

constexpr Scrambled kBanner1(TARVELSEND_PROGRAM " " TARVELSEND_VERSION " - " TARVELSEND_DESCRIPTION);
constexpr Scrambled kBanner2(TARVELSEND_COPYRIGHT);
constexpr Scrambled kMailer(TARVELSEND_PRODUCT_NAME " v" TARVELSEND_VERSION);
constexpr Scrambled kAgent(TARVELSEND_PRODUCT_NAME " Update v" TARVELSEND_VERSION " x64");

}  // namespace

std::string BannerLine1() { return kBanner1.Text(); }
std::string BannerLine2() { return kBanner2.Text(); }
std::string MailerText() { return kMailer.Text(); }
std::string UpdateAgentText() { return kAgent.Text(); }

const char* const kProductCaption = TARVELSEND_PRODUCT_NAME;
const char* const kUrlHome = TARVELSEND_HOME_URL;
const char* const kUrlOnlineHelp = TARVELSEND_HELP_URL;
const char* const kUrlBasics = "https://www.tarvel.example/kestrum/basics/";
const char* const kUrlSiteMap = "https://www.tarvel.example/sitemap/";
const char* const kUrlTextCommand = "https://www.tarvel.example/kestrum/commands/text/";
const char* const kUrlHtmlCommand = "https://www.tarvel.example/kestrum/commands/html/";
const char* const kUrlSolutions = "https://www.tarvel.example/kestrum/solutions/";
const char* const kUrlSmtpServer = "https://www.tarvel.example/kestrum/commands/smtp/";
const char* const kUrlFirewall = "https://www.tarvel.example/kestrum/solutions/firewall/";
const char* const kUrlAuthentication = "https://www.tarvel.example/kestrum/commands/auth/";
const char* const kMessageIdDomain = "@tarvelsend";
