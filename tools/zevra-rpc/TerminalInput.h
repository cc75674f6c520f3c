#pragma once

// Reading from the terminal for the sign-on: lines typed with echo off (codes) or on (a menu
// choice). While echo is off the terminal's previous settings are put back on every way out:
// the normal return, an exception, and the signals that end or stop the process (the
// settings go back before the signal takes its usual effect, and echo goes off again when a
// stopped process is continued).

#include <QString>

#include <cstdio>
#include <optional>

namespace zevra::rpc {

class TerminalInput {
public:
    // `inputFd` is read; prompts and the line break after a hidden entry go to `prompts`.
    explicit TerminalInput(int inputFd, std::FILE* prompts);

    // Whether the input is a terminal. Without one nothing is ever read: every Read gives
    // nullopt, so a sign-on on a pipe or file ends as cancelled instead of taking codes from it.
    bool IsTerminal() const;

    // Writes `prompt` and reads one line with echo off. nullopt at the end of input, on a read
    // failure, or without a terminal. The line break is not part of the text.
    std::optional<QString> ReadHidden(const QString& prompt);
    // The same with echo on.
    std::optional<QString> ReadLine(const QString& prompt);

    // Whether echo is off at this moment (tests watch the terminal through it).
    bool EchoOff() const;

private:
    std::optional<QString> Read(const QString& prompt, bool hidden);
    std::optional<QByteArray> ReadBytes();

    int FInput;
    std::FILE* FPrompts;
};

// Turns echo off on a terminal for its lifetime and puts the saved settings back when it
// ends; installs the signal handlers that do the same for a process ended or stopped by a
// signal meanwhile. Only one is active at a time in a process.
class EchoOffScope {
public:
    explicit EchoOffScope(int fd);
    ~EchoOffScope();
    EchoOffScope(const EchoOffScope&) = delete;
    EchoOffScope& operator=(const EchoOffScope&) = delete;

    // False when the settings could not be read or changed (the input then stays as it was).
    bool Active() const noexcept { return FActive; }

private:
    bool FActive = false;
};

} // namespace zevra::rpc
