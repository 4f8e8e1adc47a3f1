#pragma once
// Validates, composes and delivers (or saves) the message; returns ErrorLevel.
int SendRun();
