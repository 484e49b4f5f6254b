#pragma once
// The program between the toolkit's start and the exit code.

#include <QStringList>

class TApplication;

// The words for the switch table: the process's arguments after the program
// name, in order, with only the empty ones left out. Nothing is taken out for
// the toolkit.
QStringList CommandLineWords(int argc, const char* const* argv);

// Reads the key setting, creates the one window, shows it and handles events
// until the application ends. Every exception that reaches here is shown
// with the application's display; the window is gone when this returns.
// Returns the exit code, which is always 0.
int RunTool(TApplication& application, const QStringList& words);
