#pragma once
#include <string>

enum class ResultKind { Information, Warning, Error };

// Opens a web page in the user's browser (the shell's "open", or xdg-open without a
// shell); failures change nothing.
void OpenWebPage(const std::string& url);
// The -RESULT outcome box (a message box, or zenity when a graphical session is
// present); never fails.
void ShowResultBox(const std::string& text, ResultKind kind);
