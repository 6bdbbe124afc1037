// One node of the insert-chain list: a channel, bus or effect module.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace data {

struct FxInsertChain {
  std::string Name;
  std::string Type;
  int64_t ID = 0;
  int DspModID = 0;
  FxInsertChain* LeftModule = nullptr;
  FxInsertChain* RightModule = nullptr;
  FxInsertChain* InsertModule = nullptr;
  int InsertSlotID = -1;
  std::array<FxInsertChain*, 2> Slots{};
};

}  // namespace data
