// The password or token of -PASSENV and -PASSCMD, fetched once the command line is read,
// so that it never stands in a process list or a settings file.
#pragma once

#include <string>

// Fills the password from the -PASSENV variable or the first line -PASSCMD's command
// prints; nothing to do without either. False, with the error printed and ErrorLevel set
// (kExitPasswordEnvUnset, kExitPasswordCommandFailed), when no password came.
bool FetchPassword();

// The program -PASSCMD runs (its first word), for the -DEBUG report: the arguments may
// name what the secret unlocks, and stay unshown.
std::string PasswordCommandProgram();
