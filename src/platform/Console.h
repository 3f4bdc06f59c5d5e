#pragma once

#include <memory>

// The console the command-line tools run in: whether a stream is a terminal, and typing unseen.
namespace Console {

bool inputIsTerminal();
bool outputIsTerminal();
bool errorIsTerminal();

// Standard input's echo is off while it lives (on a terminal; elsewhere it does nothing).
class EchoOff
{
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

    bool active() const { return m_state != nullptr; }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Console
