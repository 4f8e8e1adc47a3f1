// Standard input as a message to send (-OPENEML -) and standard output as the message
// saved (-SAVEEML -).
#pragma once

// -OPENEML -: copies standard input into a private temporary file that the run sends as
// any -OPENEML file (it may read it twice: a size pre-pass, -SPLIT's copies). False, with
// the error printed and ErrorLevel set, when it cannot.
bool SpoolStandardInputMessage();
// Removes that copy; the run's end calls it whatever way it ends.
void RemoveSpooledMessage();
