#pragma once
// The program between the toolkit's start and the exit code.

#include <QStringList>
#include <cstdint>
#include <functional>

class TApplication;

// The words for the switch table: the process's arguments after the program
// name, in order, with only the empty ones left out. Nothing is taken out for
// the toolkit.
QStringList CommandLineWords(int argc, const char* const* argv);

// The error line's message when the toolkit cannot open a display for the
// window: the platform and the display asked for, from the environment,
// and what to set instead.
QString NoDisplayMessage();

// What a test changes in the start: the window's ports, by default the
// program's own (greetings and replies arrive at 31462, commands go to the
// device's 31461), and a step run once the window is built, before it
// shows, that may throw as a start error.
struct RunToolOptions {
  uint16_t ServerPort = 31462;
  uint16_t ClientPort = 31461;
  std::function<void()> WindowBuilt;
};

// Watches for the signals that end a program, reads the key setting,
// creates the one window, shows it and handles events until the application
// ends. An exception that reaches here is a start error: the window, if
// built, is destroyed first, and the error is shown with the application's
// display. A signal closes the window as the user does; one that comes
// while its log cannot be saved, or with no window, still ends the program
// (see EntryPoint.cpp). Once the end has begun, these signals are ignored.
// Returns the exit code, which is always 0.
int RunTool(TApplication& application, const QStringList& words,
            const RunToolOptions& options = {});
