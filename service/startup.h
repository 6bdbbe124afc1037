// The service's entry point: start-up in its fixed order, then the console.
#pragma once

namespace service {

int Main(int argc, char** argv);

}  // namespace service
