// Which requests of the management interface close a connection, and whose.
#include "mqttBroker/vesk-zr56/broker/management_request.h"

#include <gtest/gtest.h>

namespace broker {
namespace {

// A nullopt row is a request that closes nothing. In the second row the query is cut off at the
// "?" and %20 is decoded, so "app%201?force=1" names the client "app 1". The path is matched with
// its case, as the "/API" row shows.
TEST(ManagementRequest, OnlyADeleteOfOnePlainDecodedIdCloses) {
  struct Case {
    bool isDelete;
    const char* target;
    std::optional<std::string> id;
  } cases[] = {
      {true, "/api/v1/connections/app1", "app1"},
      {true, "/api/v1/connections/app%201?force=1", "app 1"},
      {true, "/api/v1/connections/%41", "A"},
      {false, "/api/v1/connections/app1", std::nullopt},
      {true, "/api/v1/connections/", std::nullopt},
      {true, "/api/v1/connections/a%2Fb", std::nullopt},  // a "/" once decoded
      {true, "/api/v1/connections/a/b", std::nullopt},
      {true, "/api/v1/connections/ab%4", std::nullopt},  // escape cut short
      {true, "/api/v1/connections/ab%", std::nullopt},
      {true, "/api/v1/connections/a%zz", std::nullopt},
      {true, "/api/v2/connections/app1", std::nullopt},
      {true, "/API/v1/connections/app1", std::nullopt},
  };
  // Comparing optionals keeps "no target" apart from an empty id, so the row with nothing after
  // the last "/" must give nullopt, not "".
  for (const auto& c : cases) EXPECT_EQ(ManagementCloseTarget(c.isDelete, c.target), c.id) << c.target;
}

}  // namespace
}  // namespace broker
