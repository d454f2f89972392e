#include "state/cloud_work.hpp"

#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/command_state.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

// An upload's copy is known by its title and author trimmed of the White_Space characters on
// both sides, as the service and the page trim them; the page's tests run the same table.
TEST(CloudWork, AnUploadsCopyIsMatchedTrimmedAsTheServiceAndThePageTrim) {
  test::CommandState s;
  const auto rows =
      parse_json_strict(test::TempDir::read_file(test::test_data("cloud/upload_copy_titles.json")));
  ASSERT_TRUE(rows) << rows.error();
  for (const Json& row : *rows) {
    const std::string what = row["case"];
    DocMeta sent;
    sent.title = row["sent"]["title"];
    sent.author = row["sent"]["author"];
    sent.ext = "txt";
    sent.size = 2048;
    const CloudWorkTicket under_way = CloudWorkTicket::upload(*s.state, "lib", sent);
    const std::string title = row["listed"]["title"];
    const std::string author = row["listed"]["author"];
    EXPECT_EQ(cloud_copy_in_flight(*s.state, "lib", CloudCopy{77, title, author, "txt", 2048}),
              row["one"].get<bool>())
        << what;
  }
}

}  // namespace
}  // namespace zelt
