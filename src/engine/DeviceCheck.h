#pragma once

#include <QString>
#include <QStringList>

// The one ticked pack a single-pack command acts on.
struct CheckedDevice
{
    QString entry; // COM3-Pack3
    QString port; // COM3
    QString packId; // 3
    quint8 address = 0;
};

// The device check every single-pack command makes before it sends anything: exactly one ticked pack, and
// that pack's id a bus address. A pack id that is no address (Pack0 would be a broadcast that every pack on
// the line obeys, Pack257 would wrap round to pack 1) never becomes the target of a command.
class DeviceCheck
{
public:
    enum class Outcome {
        Passed,
        NoDevice,
        SeveralDevices,
        InvalidAddress,
    };

    struct Result
    {
        Outcome outcome = Outcome::NoDevice;
        // Filled when exactly one pack is ticked; its address only when the check passed.
        CheckedDevice device;

        bool passed() const { return outcome == Outcome::Passed; }
    };

    // checkedDevices: the CheckedDevices entries of the device tree, in tree order.
    static Result check(const QStringList &checkedDevices);
};
