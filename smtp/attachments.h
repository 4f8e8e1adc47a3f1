#pragma once
// Closes every attachment file held open since the pre-check.
void CloseAttachments();
