/*
 * Reduces the list of ticked packs to one target, or to the reason why there is none.
 */
#include "engine/DeviceCheck.h"

#include "pack/DeviceAddress.h"

DeviceCheck::Result DeviceCheck::check(const QStringList &checkedDevices)
{
    Result result;
    if (checkedDevices.isEmpty()) {
        result.outcome = Outcome::NoDevice;
        return result;
    }
    if (checkedDevices.size() > 1) {
        result.outcome = Outcome::SeveralDevices;
        return result;
    }
    // A reference into the result, so an entry whose id is no address still returns its entry,
    // port and id, with address left at 0.
    CheckedDevice &device = result.device;
    device.entry = checkedDevices.constFirst();
    device.port = DeviceAddress::PortOfDevice(device.entry);
    device.packId = DeviceAddress::PackOfDevice(device.entry);
    const std::optional<quint8> address = DeviceAddress::busAddress(device.packId);
    if (!address) {
        result.outcome = Outcome::InvalidAddress;
        return result;
    }
    device.address = *address;
    result.outcome = Outcome::Passed;
    return result;
}
