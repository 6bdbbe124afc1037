// Start of the embedded MQTT broker.
#pragma once

#include <memory>
#include <string>

namespace broker {
class DeviceTokens;
class Server;
}

namespace mqttBroker {

// Runs the broker with the service's command-line options (argv[0] is the
// program name). Ends the process on a bad configuration, and with status 0
// after printing the usage for -h or an unknown option. Returns after the
// first interrupt signal; the broker keeps serving.
// loadRights reads the rights file the configuration names (not called when
// it names none) before any listener opens; false ends the process with its error.
using RightsLoader = bool (*)(const std::string& path, std::string& error);
void Start(int argc, char** argv, RightsLoader loadRights);

// The broker Start runs, once its listeners are started; waits until then.
broker::Server& RunningServer();

// The running broker's remembered logins; null while logins are off or
// before the broker runs (never waits).
std::shared_ptr<broker::DeviceTokens> RunningDeviceTokens();

}  // namespace mqttBroker
