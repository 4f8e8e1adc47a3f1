#include "smtp/attachments.h"

void CloseAttachments() {}
