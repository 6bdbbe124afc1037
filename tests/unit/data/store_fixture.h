// Builds the store from the tables, as start-up does, for each test.
#pragma once

#include <gtest/gtest.h>

#include "data/store.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { data::InitDataMap(); }
};
