#pragma once
// Prints the console help screen.
void ShowHelp();
