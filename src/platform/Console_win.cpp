/*
 * Answers the terminal questions through the C runtime's descriptors and switches the console's
 * echo through its input mode, which EchoOff puts back when destroyed.
 */
#include "platform/Console.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace Console {

bool inputIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

bool outputIsTerminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool errorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

struct EchoOff::State
{
    HANDLE input = nullptr;
    DWORD saved = 0;
};

EchoOff::EchoOff()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which leaves m_state null and the destructor
    // idle.
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    m_state = std::make_unique<State>(State { input, mode });
}

EchoOff::~EchoOff()
{
    if (m_state)
        SetConsoleMode(m_state->input, m_state->saved);
}

} // namespace Console
