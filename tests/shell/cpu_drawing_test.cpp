#include "shell/cpu_drawing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace zelt::shell {
namespace {

// Only a render node means a GPU to draw with; a display-only card or a missing folder does not.
TEST(CpuDrawing, OnlyARenderNodeCountsAsAGpu) {
  struct Case {
    std::vector<std::string> nodes;
    bool gpu;
  };
  const Case cases[] = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "renderD128"}, true},
      {{"by-path/pci-0000:00:02.0-render"}, false},
  };
  for (const auto& c : cases) {
    test::TempDir dri;
    for (const auto& node : c.nodes) dri.write(node, "");
    EXPECT_EQ(has_gpu_render_node(dri.path()), c.gpu) << ::testing::PrintToString(c.nodes);
  }
  test::TempDir empty;
  EXPECT_FALSE(has_gpu_render_node(empty.path() / "missing"));
}

}  // namespace
}  // namespace zelt::shell
