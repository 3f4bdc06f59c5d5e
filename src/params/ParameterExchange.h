#pragma once

#include "engine/DeviceCheck.h"
#include "engine/ExchangeRequest.h"
#include "params/ParameterWrite.h"
#include "settings/TimingSettings.h"

// The requests of the parameter page, built in one place for the page, the profiles and the command line:
// the read of the whole parameter block and the single-register write, with their time-outs.
namespace ParameterExchange {

// Registers 45 to 135 (thresholds, clock, charging settings, identity) with the state query time-out.
ExchangeRequest read(const CheckedDevice &device, const TimingSettings &timing);
// One queued write with the set parameters time-out.
ExchangeRequest write(const CheckedDevice &device, const ParameterWrite &entry, const TimingSettings &timing);

} // namespace ParameterExchange
