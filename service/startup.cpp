#include "service/startup.h"

#include <unistd.h>

namespace service {

int Main(int, char**) {
  for (;;) pause();
}

}  // namespace service
