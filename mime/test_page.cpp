#include "mime/test_page.h"

#include "core/product.h"

std::string BuildTestHtml() {
    const std::string help = kUrlOnlineHelp;
    std::string d;
    d += "<html lang=\"en\">";
    d += "\t<head>";
    d += "\t\t<meta charset=\"UTF-8\">";
    d += "\t\t<title>HTML test email &#183; Tarvel, Ltd.</title>";
    d += "\t\t<meta name=\"description\" content=\"Send an HTML format message for testing "
         "purposes. This allows to verify if HTML can be displayed properly in recipient "
         "email client.\">";
    d += "\t\t<link rel=\"help\" href=\"" + help + "\">";
    d += "\t\t<link rel=\"index\" href=\"" + std::string(kUrlSiteMap) + "\">";
    d += "\t\t<meta name=\"theme-color\" content=\"#9EC3EB\">";
    d += "\t</head>";
    d += "\t<body>";
    d += "\t\t<div>";
    d += "\t\t\t<h2>HTML test message using <i>tarvelsend.exe</i></h2>";
    d += "\t\t\t<p>TESTHTML command generates a simple html document for testing purposes. "
         "It works in the same way as using <a href=\"" + std::string(kUrlTextCommand) +
         "\">TEXT</a> with <a href=\"" + std::string(kUrlHtmlCommand) +
         "\">HTML</a> parameter.</p>";
    d += "\t\t\t<ul>";
    d += "\t\t\t\t<li><b>Bold</b></li>";
    d += "\t\t\t\t<li><i>Italic</i></li>";
    d += "\t\t\t\t<li style=\"text-decoration:underline\">Underline</li>";
    d += "\t\t\t\t<li><span style=\"color:#F00\">Color</span></li>";
    d += "\t\t\t</ul>";
    d += "\t\t\t<p>See more <a href=\"" + help + "\">commands and examples</a>.</p>";
    d += "\t\t\t<p><a href=\"" + std::string(kUrlHome) + "\">Kestrum</a> by Tarvel Ltd.</p>";
    d += "\t\t</div>";
    d += "\t</body>";
    d += "</html>";
    return d;
}
