#pragma once

#include "base/Task.h"
#include "engine/DeviceCheck.h"
#include "engine/ExchangeRequest.h"

#include <QObject>
#include <QPointer>
#include <optional>

class AppContext;

// What every single-pack command of the window uses around the engine: the device check with its
// messages, and the exchanges and pauses it awaits (coroutines: the window goes on meanwhile). Quitting
// ends every wait at once, without an outcome.
class PackCommands : public QObject
{
    Q_OBJECT
public:
    explicit PackCommands(AppContext &context);

    // The ticked packs of the engine's roster, which the device tree shows.
    QStringList CheckedDevices() const;
    // The device check (DeviceCheck) on the ticked packs; a refusal is told to the operator and gives
    // nullopt. Leaves monitoring as it is.
    std::optional<CheckedDevice> CheckDevice();
    // No pack ticked: the status text and the box that says what to do.
    void tellNoDevice();
    // Stops monitoring (not restarted, whatever the outcome), then CheckDevice.
    std::optional<CheckedDevice> SingleDeviceCheck();
    // The pack's port opened at the baud rate chosen on the live page.
    Task<bool> openDevicePort(CheckedDevice device);
    // SingleDeviceCheck, then the pack's port opened. nullopt when the check failed; `portOpen` (the
    // awaiting caller's) tells whether the port opened.
    Task<std::optional<CheckedDevice>> OpenCheckedDevice(bool *portOpen = nullptr);
    Task<bool> ReadAndWait(CheckedDevice device, quint16 startRegister, quint16 count);
    Task<bool> WriteAndWait(CheckedDevice device, quint16 reg, quint16 value);
    // A multi-register write sent without waiting for its echo.
    Task<> SetFrame(CheckedDevice device, quint16 startRegister, QByteArray payload);
    // The engine runs the request while the window goes on; ends early, without an outcome, when quitting.
    Task<ExchangeResult> exchange(ExchangeRequest request);
    // Goes on after ms, or at once when quitting.
    Task<> delay(int ms);

    // A command under way (a coroutine started by a button) holds one of these from its start to its end.
    class Running
    {
    public:
        explicit Running(PackCommands &commands);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        QPointer<PackCommands> m_commands;
    };
    [[nodiscard]] Running running() { return Running(*this); }
    int commandsRunning() const { return m_running; }

private:
    // Quitting: the commands waiting for a reply go on at once, without one, and end.
    void cancelAll();

    AppContext &m_context;
    int m_running = 0;
};
