#pragma once

// One complete run of the program; returns the exit code (ErrorLevel).
int RunMain(int argc, char** argv);
