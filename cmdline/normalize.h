#pragma once
// Quotes display names and builds the To and Cc lists.
void NormalizeNames();
