// A token bucket per source address (not per port: a sender cannot multiply
// its share by using many ports). Datagrams in and the replies and dump
// datagrams sent back both take tokens, so a spoofed source cannot make the
// gateway send more than it may send itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

namespace osc {

class SourceRates {
 public:
  using Clock = std::chrono::steady_clock;

  SourceRates(double perSecond, double burst, size_t maxSources)
      : perSecond_(perSecond), burst_(burst), maxSources_(maxSources) {}

  // Takes one token; false when the source has none left.
  bool Take(uint32_t source, Clock::time_point now);
  // Tokens left now (refilled), at least 0.
  double Left(uint32_t source, Clock::time_point now);

 private:
  struct Bucket {
    double Tokens = 0;
    Clock::time_point Last;
  };
  Bucket& bucket(uint32_t source, Clock::time_point now);

  double perSecond_, burst_;
  size_t maxSources_;
  std::map<uint32_t, Bucket> buckets_;
};

}  // namespace osc
