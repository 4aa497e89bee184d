// Token images: what a good one holds, and every kind of bad one refused
// with a message that names the fault.
#include <fstream>

#include "token_fixture.h"

namespace varkel::token {
namespace {

// The round trip compares parsed images, not text, so spacing in the example is free to differ
// from what the serializer writes, but a field lost or changed on the way shows up.
TEST(TokenImageTest, TheExampleReadsAndWritesBackTheSame) {
  const TokenImage image = ExampleImage();
  EXPECT_EQ(ToHex(image.atr), "3B6F00000120101112131415161718191A1B1C");
  EXPECT_EQ(image.transferSize, 250);
  EXPECT_FALSE(image.getResponse);
  EXPECT_EQ(ToHex(image.files.at(0xFF02)), "0005416C696365");
  // The values are the code, then its tries and maxTries, equal here because no try has been used
  // up.
  EXPECT_EQ(image.pins.at(0xF1), (PinState{Bytes("258340647107"), 5, 5}));

  std::string error;
  const auto again = ParseTokenImage(SerializeTokenImage(image), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(*again, image);
}

// The image is otherwise minimal: transferSize is null, getResponse is absent, and a PIN with 0 of
// 1 tries left, a blocked one, still has to load.
TEST(TokenImageTest, LowerCaseHexAndOptionalFieldsAreAccepted) {
  std::string error;
  const auto image = ParseTokenImage(
      R"({"atr": "3b6f", "transferSize": null, "files": {"ff02": "0a"},
          "pins": {"f2": {"code": "ab", "tries": 0, "maxTries": 1}}})",
      &error);
  ASSERT_TRUE(image) << error;
  EXPECT_FALSE(image->transferSize);
  EXPECT_FALSE(image->getResponse);
  EXPECT_EQ(ToHex(image->files.at(0xFF02)), "0A");
  EXPECT_EQ(image->pins.at(0xF2).tries, 0);
  // The key was read as ff02 and the value as 0a. Files are looked up by number, so the original
  // case is gone and the text comes out in upper case, with a space after the colon.
  EXPECT_NE(SerializeTokenImage(*image).find("\"FF02\": \"0A\""), std::string::npos);
}

// The message is matched as a substring, so the wording around it can change without breaking a
// case.
struct BadImage {
  std::string json;
  std::string message;  // a part of the error text
};

// Puts the PIN text into an image that is otherwise valid, so the refusal can only come from the
// PIN. The argument must be a complete JSON value.
std::string WithPin(const std::string& pin) {
  return R"({"atr": "3B00", "files": {}, "pins": {"F2": )" + pin + "}}";
}

TEST(TokenImageTest, MalformedImagesAreRefusedWithTheirFault) {
  // Several cases sit one step past a limit: 68 digits make an atr of 34 bytes against 33, 2 *
  // 0x8000 digits make a file of 32768 bytes against 32767, and 34 digits make a code of 17 bytes
  // against 16. FF02 and ff02 are different JSON keys but the same file identifier, hence "twice".
  // With tries and maxTries both 16, only the upper limit of 15 is broken. The misspelt
  // getresponse must be refused, or the setting would be silently ignored.
  const std::vector<BadImage> cases = {
      {"", "not valid JSON"},
      {"{\"atr\": ", "not valid JSON"},
      {"[1, 2]", "must be a JSON object"},
      {R"({"files": {}, "pins": {}})", "\"atr\": is missing"},
      {R"({"atr": "3B0", "files": {}, "pins": {}})", "\"atr\": is not hex"},
      {R"({"atr": "3BXX", "files": {}, "pins": {}})", "\"atr\": is not hex"},
      {R"({"atr": "", "files": {}, "pins": {}})", "\"atr\": must hold 1 to 33 bytes"},
      {R"({"atr": 59, "files": {}, "pins": {}})", "\"atr\": must be a hex string"},
      {R"({"atr": ")" + std::string(68, 'A') + R"(", "files": {}, "pins": {}})",
       "must hold 1 to 33 bytes, not 34"},
      {R"({"atr": "3B00", "transferSize": "250", "files": {}, "pins": {}})", "transferSize"},
      {R"({"atr": "3B00", "transferSize": 65536, "files": {}, "pins": {}})", "0 to 65535"},
      {R"({"atr": "3B00", "transferSize": -1, "files": {}, "pins": {}})", "0 to 65535"},
      {R"({"atr": "3B00", "transferSize": 2.5, "files": {}, "pins": {}})", "transferSize"},
      {R"({"atr": "3B00", "transferSize": 18446744073709551615, "files": {}, "pins": {}})",
       "transferSize"},
      {R"({"atr": "3B00", "getResponse": 1, "files": {}, "pins": {}})", "getResponse"},
      {R"({"atr": "3B00", "pins": {}})", "\"files\": is missing"},
      {R"({"atr": "3B00", "files": [], "pins": {}})", "\"files\": must be an object"},
      {R"({"atr": "3B00", "files": {"FF0": "00"}, "pins": {}})", "4 hex digits"},
      {R"({"atr": "3B00", "files": {"GG02": "00"}, "pins": {}})", "4 hex digits"},
      {R"({"atr": "3B00", "files": {"FF02": "0"}, "pins": {}})", "\"files.FF02\": is not hex"},
      {R"({"atr": "3B00", "files": {"FF02": null}, "pins": {}})", "\"files.FF02\""},
      {R"({"atr": "3B00", "files": {"FF02": "00", "ff02": "01"}, "pins": {}})", "twice"},
      {R"({"atr": "3B00", "files": {"0001": ")" + std::string(2 * 0x8000, '0') +
           R"("}, "pins": {}})",
       "0 to 32767 bytes"},
      {R"({"atr": "3B00", "files": {}})", "\"pins\": is missing"},
      {R"({"atr": "3B00", "files": {}, "pins": {"F": {}}})", "2 hex digits"},
      {R"({"atr": "3B00", "files": {}, "pins": {"F2": 3}})", "\"pins.F2\": must be an object"},
      {WithPin(R"({"tries": 3, "maxTries": 3})"), "\"pins.F2.code\": is missing"},
      {WithPin(R"({"code": "", "tries": 3, "maxTries": 3})"), "1 to 16 bytes"},
      {WithPin(R"({"code": ")" + std::string(34, '1') + R"(", "tries": 3, "maxTries": 3})"),
       "1 to 16 bytes"},
      {WithPin(R"({"code": "11", "maxTries": 3})"), "\"pins.F2.tries\": is missing"},
      {WithPin(R"({"code": "11", "tries": 4, "maxTries": 3})"), "\"pins.F2.tries\""},
      {WithPin(R"({"code": "11", "tries": 0, "maxTries": 0})"), "\"pins.F2.maxTries\""},
      {WithPin(R"({"code": "11", "tries": 16, "maxTries": 16})"), "1 to 15"},
      {WithPin(R"({"code": "11", "tries": "3", "maxTries": 3})"), "\"pins.F2.tries\""},
      {WithPin(R"({"code": "11", "tries": 3, "maxTries": 3, "left": 1})"),
       "\"pins.F2.left\": unknown field"},
      {R"({"atr": "3B00", "files": {}, "pins": {}, "getresponse": true})",
       "\"getresponse\": unknown field"},
  };
  for (const auto& bad : cases) {
    // A fresh string for each case, so a message left by the one before cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(ParseTokenImage(bad.json, &error)) << bad.json;
    EXPECT_NE(error.find(bad.message), std::string::npos)
        << "for " << bad.json.substr(0, 120) << "\nerror: " << error;
  }
}

// A suite name of its own, since GoogleTest does not allow TEST and TEST_F to share one.
class TokenFileTest : public TokenFolder {};

// Both forms write an image to the byte (LF line ends, no BOM), so an
// image one writes loads in the other.
TEST_F(TokenFileTest, AnImageOnDiskIsTheSameBytesInBothForms) {
  constexpr char kWritten[] = R"({
  "atr": "3B6F00000120101112131415161718191A1B1C",
  "transferSize": 250,
  "getResponse": false,
  "files": {
    "0001": "00112233445566778899AABBCCDDEEFF",
    "FF02": "0005416C696365"
  },
  "pins": {
    "F1": {"code": "258340647107", "tries": 5, "maxTries": 5},
    "F2": {"code": "815200363155", "tries": 3, "maxTries": 3}
  }
}
)";
  std::string error;
  ASSERT_TRUE(SaveTokenImage(imagePath_, ExampleImage(), &error)) << error;
  std::ifstream file(imagePath_, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(onDisk, kWritten);
  EXPECT_EQ(Stored(), ExampleImage());
}

TEST_F(TokenFileTest, OpenRefusesWhatIsNoImage) {
  std::string error;
  EXPECT_FALSE(SimCard::Open(folder_ / "missing.json", &error));
  EXPECT_NE(error.find("missing.json"), std::string::npos) << error;

  EXPECT_FALSE(SimCard::Open(folder_, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

  // The temporary stream closes at the end of the statement, so the text is on file before Open
  // reads it.
  std::ofstream(imagePath_) << "{\"atr\": \"3B00\"";
  EXPECT_FALSE(SimCard::Open(imagePath_, &error));
  EXPECT_NE(error.find("token.json: the image is not valid JSON"), std::string::npos) << error;

  // One byte over the limit. Spaces alone are not valid JSON either, so expecting the size message
  // also checks that size is judged before parsing.
  std::ofstream(imagePath_) << std::string(kMaxImageBytes + 1, ' ');
  EXPECT_FALSE(SimCard::Open(imagePath_, &error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

}  // namespace
}  // namespace varkel::token
