// Token images on POSIX: what stands in a file's place is refused without
// waiting on it.
#include "support/stuck_fifo.h"
#include "token_fixture.h"

namespace varkel::token {
namespace {

class PosixFileTest : public TokenFolder {};

// Opening one must not wait for a writer: the card of every page waits with it.
TEST_F(PosixFileTest, OpenRefusesAFifoADeviceAndALinkWithoutBlocking) {
  std::string error;
  ASSERT_TRUE(SaveTokenImage(imagePath_, ExampleImage(), &error)) << error;
  const std::filesystem::path link = folder_ / "link.json";
  std::filesystem::create_symlink(imagePath_, link);
  const test::StuckFifo fifo(folder_ / "fifo.json");
  ASSERT_TRUE(fifo.Made());

  const struct {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {fifo.Path(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {link, "symbolic link"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(SimCard::Open(c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_FALSE(fifo.Unblocked()) << "opening the FIFO waited for a writer";
}

}  // namespace
}  // namespace varkel::token
