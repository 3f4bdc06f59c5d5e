#include "params/ParameterExchange.h"

#include "pack/RegisterMap.h"

namespace ParameterExchange {

ExchangeRequest read(const CheckedDevice &device, const TimingSettings &timing)
{
    return ExchangeRequest::read(device.port, device.address, RegisterMap::ParameterReadStart,
                                 RegisterMap::ParameterReadCount, timing.stateQueryTimeout, device.packId);
}

ExchangeRequest write(const CheckedDevice &device, const ParameterWrite &entry, const TimingSettings &timing)
{
    return ExchangeRequest::write(device.port, device.address, entry.reg, quint16(entry.value),
                                  timing.setParametersTimeout, device.packId);
}

} // namespace ParameterExchange
