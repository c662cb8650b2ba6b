#pragma once
// The facts that identify the installation to the servers: the device id sent
// with every order request and the machine-details record sent with the
// encryption-details request. Built once at start-up from the machine-details
// file "versionDetails.txt" of the program folder, which is written from the
// system's facts when it is missing and kept between runs.
#include "pf/machine_info.h"

#include <functional>
#include <string>
#include <string_view>

// Start-up (UI thread): reads the details file (writing it first when it is
// missing) and builds the device id and the machine details.
void PrintOSVersion();

// "VX_" + serial + "_" + manufacturer, the serial cut to 64 bytes and the
// maker to 128 (at a character's start), so that the login that carries it
// is never too long to send; empty before PrintOSVersion. Any thread.
std::string DeviceId();
// A fact of the machine as a request carries it (the device id, the maker's
// name, the model): whole, whatever a maker's name holds, its bytes that
// would end a field, a record or a form value ('|', '~', '^', '&', '=', '+')
// and '%' itself (and control bytes) in their percent form, as a form value
// is written. The one way a request writes them. Any thread.
std::string MachineFactInRequest(std::string_view fact);
// The device id so (the login's field, an order record's last field, the
// information text of the trailing orders and conversions, the
// machine-details record).
std::string DeviceIdInRequest(std::string_view deviceId);
std::string DeviceIdInRequest();
// The '|'-separated machine-details record; empty before PrintOSVersion.
std::string MachineDetails();

// Where the facts for a missing details file come from (the system's by
// default); tests count or replace the collection. Empty restores the default.
void SetMachineFactsSource(std::function<pf::MachineFacts()> source);
