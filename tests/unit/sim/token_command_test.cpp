// varkel token init|insert|remove|list, run as a user runs them.
#include "base/hex.h"
#include "support/stuck_fifo.h"
#include "tool_fixture.h"

namespace varkel::sim {
namespace {

class TokenCommandTest : public ToolTest {
 protected:
  token::TokenImage Load(const std::filesystem::path& path) {
    std::string error;
    auto image = token::LoadTokenImage(path, &error);
    EXPECT_TRUE(image) << error;
    return image.value_or(token::TokenImage{});
  }

  void ExpectRefused(const std::vector<std::string>& args, const std::string& message,
                     const std::map<std::string, std::string>& env = {}) {
    const ToolRun run = Varkel(args, env);
    EXPECT_EQ(run.status, 2) << args.back() << "\n" << run.err;
    // Searching backwards from position 0 can only match at the very start, so output before the
    // prefix fails the check.
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }

  std::filesystem::path File(const std::string& name) { return root_ / name; }
};

TEST_F(TokenCommandTest, InitWithoutOptionsWritesTheDemoToken) {
  const ToolRun run = Varkel({"token", "init", File("demo.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const token::TokenImage image = Load(File("demo.json"));
  EXPECT_EQ(ToHex(image.atr), "3B6F00000120101112131415161718191A1B1C");
  EXPECT_EQ(image.transferSize, 250);
  EXPECT_FALSE(image.getResponse);
  EXPECT_EQ(ToHex(image.files.at(0xFF02)), "0005416C696365");
  EXPECT_EQ(ToHex(image.files.at(0x0001)), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(image.pins.at(0xF2), (token::PinState{ParseHex("815200363155").value(), 3, 3}));
  EXPECT_EQ(image.pins.at(0xF1), (token::PinState{ParseHex("258340647107").value(), 5, 5}));

  const ToolRun help = Varkel({"token", "init", "--help"});
  EXPECT_NE(help.out.find("demo values"), std::string::npos) << help.out;
}

TEST_F(TokenCommandTest, HelpNamesEveryPlaceOfTheStateFolder) {
  const ToolRun help = Varkel({"token", "--help"});
  EXPECT_NE(help.out.find("VARKEL_SIM_DIR, else $XDG_RUNTIME_DIR/varkel-sim, else "
                          "/tmp/varkel-sim-UID"),
            std::string::npos)
      << help.out;
}

TEST_F(TokenCommandTest, InitOptionsShapeTheToken) {
  const std::string file = File("t.json").string();
  // "abc" derives to 90 01 50 98 96 28 (6 bytes) and ... 72 00 (8 bytes).
  ASSERT_EQ(
      Varkel({"token", "init", file, "--type", "1", "--user-pin", "abc", "--key",
              "000102030405060708090a0b0c0d0e0f", "--transfer-size", "none", "--get-response"})
          .status,
      0);
  token::TokenImage image = Load(file);
  EXPECT_EQ(image.atr[4], 0x15);
  EXPECT_EQ(ToHex(image.pins.at(0xF2).code), "9001509896287200");
  EXPECT_EQ(ToHex(image.files.at(0x0001)), "000102030405060708090A0B0C0D0E0F");
  EXPECT_FALSE(image.transferSize);
  EXPECT_TRUE(image.getResponse);

  ASSERT_EQ(Varkel({"token", "init", file, "--type", "4", "--so-pin", "abc"}).status, 0);
  image = Load(file);
  EXPECT_EQ(image.atr[4], 0x03);
  EXPECT_EQ(image.atr[5], 0x40);
  EXPECT_EQ(ToHex(image.pins.at(0xF1).code), "900150989628");
}

TEST_F(TokenCommandTest, TheNameIsStoredInTheSystemCodePage) {
  const std::string file = File("t.json").string();
  ASSERT_EQ(Varkel({"token", "init", file, "--name", "张三"}, {{"VARKEL_ACP", "936"}}).status, 0);
  EXPECT_EQ(ToHex(Load(file).files.at(0xFF02)), "0004D5C5C8FD");
  ASSERT_EQ(Varkel({"token", "init", file, "--name", "Zoë"}, {{"VARKEL_ACP", "1252"}}).status, 0);
  EXPECT_EQ(ToHex(Load(file).files.at(0xFF02)), "00035A6FEB");
  ASSERT_EQ(Varkel({"token", "init", file, "--name", ""}).status, 0);
  EXPECT_EQ(ToHex(Load(file).files.at(0xFF02)), "0000");
  ExpectRefused({"token", "init", file, "--name", "张三"}, "code page 1252 lacks",
                {{"VARKEL_ACP", "1252"}});
}

TEST_F(TokenCommandTest, InitRefusesWhatNoTokenHolds) {
  const std::string file = File("t.json").string();
  ExpectRefused({"token", "init", file, "--type", "0"}, "card type must be 1 to 4");
  ExpectRefused({"token", "init", file, "--type", "5"}, "card type must be 1 to 4");
  ExpectRefused({"token", "init", file, "--user-pin", ""}, "user PIN must be 1 to 16 bytes");
  // The limits are tried one past their end: 17 for 16 here, 256 for 255 and 65536 for 65535
  // below.
  ExpectRefused({"token", "init", file, "--so-pin", std::string(17, '1')},
                "SO PIN must be 1 to 16 bytes");
  ExpectRefused({"token", "init", file, "--name", std::string(256, 'n')}, "at most 255 bytes");
  // Good hex of the wrong length and text that isn't hex get different messages.
  ExpectRefused({"token", "init", file, "--key", "0011"}, "16 bytes");
  ExpectRefused({"token", "init", file, "--key", "XYZ"}, "not hex");
  ExpectRefused({"token", "init", file, "--transfer-size", "65536"}, "0 to 65535 or none");
  // Digits followed by other characters are refused as a whole and not read as 12.
  ExpectRefused({"token", "init", file, "--transfer-size", "12ab"}, "0 to 65535 or none");
  // Init doesn't create the folder its file should go into.
  ExpectRefused({"token", "init", File("missing/t.json").string()}, "missing");
  // Every refusal but the last was given this path, so none of them may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TokenCommandTest, InsertRemoveAndListKeepTheStateFolder) {
  // The tool inherits the working directory. It is put back before the first ASSERT, so that a
  // failure can't leave the process in a folder that TearDown deletes.
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  const ToolRun inserted = Varkel({"token", "insert", "token.json"});  // a relative path
  std::filesystem::current_path(current);
  ASSERT_EQ(inserted.status, 0) << inserted.err;
  ASSERT_EQ(Varkel({"token", "insert", image_.string(), "--reader", "Second"}).status, 0);

  ToolRun list = Varkel({"token", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The image inserted by a relative path is listed with its full path, so the entry holds
  // wherever the tool is run next. Readers come out by name, not in the order of insertion.
  EXPECT_EQ(list.out,
            "Second\t" + image_.string() + "\nVarkel Virtual Reader 0\t" + image_.string() + "\n");

  ExpectRefused({"token", "insert", image_.string()}, "already holds");
  std::ofstream(File("bad.json")) << "{\"atr\": 1}";
  ExpectRefused({"token", "insert", File("bad.json").string(), "--reader", "Third"}, "\"atr\"");
  // A reader's name is also its file name in the readers folder, so "../up" would lead out of it,
  // and names with a leading dot aren't listed as readers.
  ExpectRefused({"token", "insert", image_.string(), "--reader", "../up"}, "not a reader name");
  ExpectRefused({"token", "insert", image_.string(), "--reader", ".hidden"}, "not a reader name");

  ASSERT_EQ(Varkel({"token", "remove"}).status, 0);
  list = Varkel({"token", "list"});
  // Removing the token keeps the reader, which is why a second removal fails differently from one
  // on an unknown reader.
  EXPECT_EQ(list.out, "Second\t" + image_.string() + "\nVarkel Virtual Reader 0\t(empty)\n");
  ExpectRefused({"token", "remove"}, "holds no token");
  ExpectRefused({"token", "remove", "--reader", "Nobody"}, "there is no reader");
}

TEST_F(TokenCommandTest, InsertRefusesAFifoWithoutBlocking) {
  // Opening a FIFO for reading normally waits until somebody opens it for writing, which would
  // hang the tool and this test with it.
  const test::StuckFifo fifo(File("fifo.json"));
  ASSERT_TRUE(fifo.Made());
  ExpectRefused({"token", "insert", fifo.Path().string()}, "not a regular file");
  EXPECT_FALSE(fifo.Unblocked()) << "the tool waited for a writer";
}

TEST_F(TokenCommandTest, AStateFolderOthersMayWriteIsRefused) {
  ASSERT_EQ(Varkel({"token", "list"}).status, 0);  // makes the folder
  // Group write permission is enough for a refusal, and even list, which only reads, must fail.
  std::filesystem::permissions(stateFolder_, std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  ExpectRefused({"token", "insert", image_.string()}, "writable by nobody else");
  ExpectRefused({"token", "list"}, "writable by nobody else");
}

}  // namespace
}  // namespace varkel::sim
