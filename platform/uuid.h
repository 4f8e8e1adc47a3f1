#pragma once

#include <string>

// A new random (version 4) UUID in the 36-character lower-case text form; empty when
// the random generator fails.
std::string NewUuidText();
