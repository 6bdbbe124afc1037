// Start of the embedded MQTT broker.
#pragma once

namespace broker {
class Server;
}

namespace mqttBroker {

// Runs the broker with the service's command-line options (argv[0] is the
// program name). Ends the process on a bad configuration, and with status 0
// after printing the usage for -h or an unknown option. Returns after the
// first interrupt signal; the broker keeps serving.
void Start(int argc, char** argv);

// The broker Start runs, once its listeners are started; waits until then.
broker::Server& RunningServer();

}  // namespace mqttBroker
