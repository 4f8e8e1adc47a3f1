#include "app/desktop.h"

void OpenWebPage(const std::string&) {}
void ShowResultBox(const std::string&, ResultKind) {}
