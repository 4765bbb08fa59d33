// usbmux-sim SOCKET: the device server as a program, driven by lines on its input, for trying a
// libimobiledevice tool or the suite by hand (USBMUXD_SOCKET_ADDRESS=UNIX:SOCKET).
//
//   attach UDID FOLDER [model=NAME] [version=X.Y] [paired=0|1] [recovery=0|1] [locked=0|1]
//          [tls=none|modern|legacy] [delay=MS]
//   detach UDID
//   trust UDID                (the user tapped Trust: "Paired" is sent)
//   unlock UDID
//   fault truncated-plist|length-beyond-data|afc-magic|afc-length|short-read|disconnect|shrinks [PATH]
//   stats
//   quit                      (or the end of the input)
//
// Each command answers one line. At the end it prints the counts and exits with 2 when a
// write was asked for, else 0.

#include "UsbmuxSim.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

using korvid::test::SimDevice;
using korvid::test::SimFault;
using korvid::test::UsbmuxSim;

namespace {

void printStats(const UsbmuxSim& sim) {
    std::printf("writes %d refused %d bytes %llu\n", sim.writeAttempts(), sim.refused(),
                static_cast<unsigned long long>(sim.bytesServed()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: usbmux-sim SOCKET (commands on the input)\n");
        return 1;
    }
    UsbmuxSim sim(argv[1]);
    if (!sim.ok()) {
        std::fprintf(stderr, "usbmux-sim: cannot listen at %s\n", argv[1]);
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("listening %s\n", sim.address().c_str());
    const std::map<std::string, SimFault> faults = {
        {"truncated-plist", SimFault::TruncatedPlist},
        {"length-beyond-data", SimFault::LengthBeyondData},
        {"afc-magic", SimFault::AfcWrongMagic},
        {"afc-length", SimFault::AfcLengthBeyondPacket},
        {"short-read", SimFault::ShortRead},
        {"disconnect", SimFault::DisconnectMidFile},
        {"shrinks", SimFault::Shrinks},
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "attach") {
            SimDevice d;
            in >> d.udid >> d.folder;
            std::string option;
            bool ok = !d.udid.empty() && !d.folder.empty();
            while (ok && in >> option) {
                const auto eq = option.find('=');
                const std::string key = option.substr(0, eq),
                                  value = eq == std::string::npos ? "" : option.substr(eq + 1);
                if (key == "model")
                    d.model = value;
                else if (key == "version")
                    d.version = value;
                else if (key == "locked")
                    d.locked = value == "1";
                else if (key == "tls" && (value == "none" || value == "modern" || value == "legacy"))
                    d.sessionTls = value == "none"     ? korvid::test::SimTls::None
                                   : value == "modern" ? korvid::test::SimTls::Modern
                                                       : korvid::test::SimTls::Legacy;
                else if (key == "paired")
                    d.paired = value != "0";
                else if (key == "recovery")
                    d.recovery = value == "1";
                else if (key == "delay")
                    d.readDelayMs = std::atoi(value.c_str());
                else
                    ok = false;
            }
            const uint32_t handle = ok ? sim.attach(d) : 0;
            if (handle)
                std::printf("attached %u\n", handle);
            else
                std::printf(
                    "error: attach UDID FOLDER [model=NAME] [version=X.Y] [paired=0|1] [recovery=0|1] "
                    "[locked=0|1] [tls=none|modern|legacy] [delay=MS]\n");
        } else if (command == "detach" || command == "trust" || command == "unlock") {
            std::string udid;
            in >> udid;
            const bool done = command == "detach"  ? sim.detach(udid)
                              : command == "trust" ? sim.trust(udid)
                                                   : sim.unlock(udid);
            std::printf(done ? "%s\n" : "error: not attached\n", command.c_str());
        } else if (command == "fault") {
            std::string name, path;
            in >> name >> path;
            auto it = faults.find(name);
            if (it == faults.end()) {
                std::printf("error: unknown fault\n");
            } else {
                sim.armFault(it->second, path);
                std::printf("armed\n");
            }
        } else if (command == "stats") {
            printStats(sim);
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::printf("error: unknown command\n");
        }
    }
    printStats(sim);
    return sim.writeAttempts() == 0 ? 0 : 2;
}
