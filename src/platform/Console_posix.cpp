/*
 * Asks the system whether the standard streams are terminals, and turns typing echo off for the
 * lifetime of an EchoOff object.
 */
#include "platform/Console.h"

#include <termios.h>
#include <unistd.h>

namespace Console {

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool outputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool errorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

struct EchoOff::State
{
    termios saved {};
};

EchoOff::EchoOff()
{
    termios saved {};
    // With piped or redirected input m_state stays null, so active() is false and the destructor
    // restores nothing.
    if (!inputIsTerminal() || ::tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    m_state = std::make_unique<State>(State { saved });
}

EchoOff::~EchoOff()
{
    if (m_state)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_state->saved);
}

} // namespace Console
