#pragma once
// The terminal's start on a machine of given facts: the details file of the
// program folder written from them (one an earlier test left is removed) and
// the device id and machine details read from it, as the start-up does.
#include "app/base/MachineDetails.h"
#include "app/base/ProgramPaths.h"

#include "pf/machine_info.h"

#include <filesystem>
#include <string>

inline void StartOnMachine(const std::string& maker, const std::string& model, const std::string& serial)
{
    std::filesystem::remove(ProgramPaths().root() / "versionDetails.txt");
    SetMachineFactsSource([=] {
        pf::MachineFacts f;
        f.osName = "Debian GNU/Linux 12 (bookworm)";
        f.osVersion = "6.1.0-18-amd64";
        f.systemType = "x86_64";
        f.manufacturer = maker;
        f.model = model;
        f.serial = serial;
        f.productId = serial;
        f.userName = "trader";
        return f;
    });
    PrintOSVersion();
    SetMachineFactsSource({});
}
