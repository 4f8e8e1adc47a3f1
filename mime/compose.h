// Builds the run's message from the settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mime/message.h"

std::unique_ptr<CMailMessage> ComposeMessage();

// Result of scanning an HTML document for local images.
struct HtmlImageScan {
    std::string document;                // edited: local sources became "cid:" references
    std::vector<std::string> paths;      // one per embedded reference, duplicates included
    std::vector<std::string> contentIds; // parallel to paths
    std::vector<bool> duplicate;         // the entry reuses an earlier image
};

// Edits the document in place of every local <img> source and lists the images found.
// Warnings 12 and 13 are reported as they occur.
HtmlImageScan ScanHtmlImages(const std::string& document);

// A content id for an embedded image: 32 lower-case hex digits and "_kvtr".
std::string NewContentId();
