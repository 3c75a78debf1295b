// The tables of the data files, loaded (and cross-checked) once before the
// tests run, as the program loads them at start.
#include <gtest/gtest.h>

#include "classify/data_tables.hpp"

namespace {

class DataTables : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef _WIN32
    corvana::classify::load_data_tables(std::string("Z:") + CORVANA_DATA_DIR);  // Wine's drive for the tree
#else
    corvana::classify::load_data_tables(CORVANA_DATA_DIR);
#endif
  }
};

[[maybe_unused]] ::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new DataTables);

}  // namespace
