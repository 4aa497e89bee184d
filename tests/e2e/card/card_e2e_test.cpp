// The card methods end to end: the built module, loaded as a container
// loads it, on the simulated device library, with tokens made and moved by
// `varkel token` as a user would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/identifiers.h"
#include "host/module_client.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "000102030405060708090A0B0C0D0E0F";

// The work folder and the loaded module are shared by the whole suite, while the control and the
// simulator's state folder are made anew for each test.
class CardEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "varkel-card-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has written the real folder name into pattern by now, so the path is copied after
    // the call.
    work_ = new fs::path(pattern);
    host::SelectDevice("sim");
    std::string error;
    module_ = host::ControlModule::Load(host::DefaultModulePath(), &error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    // A test's control is a fixture member and is released with its fixture, so none is left when
    // the module goes.
    delete module_;
    fs::remove_all(*work_);
    delete work_;
  }

  // Each test has readers of its own: a state folder nobody else uses.
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The variable is set in this process, so the tool commands started later inherit it and work
    // on the same folder as this test.
    setenv("VARKEL_SIM_DIR", (*work_ / test->name()).c_str(), 1);
    ASSERT_EQ(module_->CreateControl(CLSID_Varkel, &control_), S_OK);
  }
  void TearDown() override {
    // This runs even after a test that closed its session or never opened one, so CloseDevice must
    // return S_OK in those cases too.
    Call(u"CloseDevice", {0});
    // Undoes the 936 that the Chinese name test sets on this thread, which later tests share.
    SetThreadACP(0);
  }

  // Runs `varkel token ARGS`; env goes before the command (VAR=value ...).
  static void Token(const std::string& args, const std::string& env = "") {
    // The shell applies env to this one command. The arguments go in unquoted, which is why Image
    // puts quotes around its paths.
    const std::string command = env + " '" + VARKEL_TOOL + "' token " + args + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static std::string Image(const std::string& name) { return "'" + (*work_ / name).string() + "'"; }

  // A method call with integer and string arguments, in order.
  using Arg = std::variant<LONG, std::u16string>;
  // The VARIANTs borrow their strings from texts, which frees them on return, so they are not
  // cleared here. Both vectors must live until CallMethod is done.
  std::u16string Call(const std::u16string& method, const std::vector<Arg>& args) {
    std::vector<BStr> texts;
    std::vector<VARIANT> values;
    // With the room reserved, adding a string does not move the earlier BStr objects whose
    // pointers are already in values.
    texts.reserve(args.size());
    for (const Arg& arg : args) {
      VARIANT v;
      VariantInit(&v);
      if (const LONG* n = std::get_if<LONG>(&arg)) {
        v.vt = VT_I4;
        v.lVal = *n;
      } else {
        texts.emplace_back(std::get<std::u16string>(arg));
        v.vt = VT_BSTR;
        v.bstrVal = texts.back().Get();
      }
      values.push_back(v);
    }
    const host::CallOutcome outcome = host::CallMethod(control_.Get(), method, values);
    // A failed call is reported without ending the test, because a fatal assertion cannot be used
    // in a function that returns a value.
    EXPECT_EQ(outcome.hr, S_OK) << std::string(method.begin(), method.end());
    return outcome.result;
  }

  static fs::path* work_;
  static host::ControlModule* module_;
  ComPtr<IDispatch> control_;
};

fs::path* CardEndToEnd::work_ = nullptr;
host::ControlModule* CardEndToEnd::module_ = nullptr;

// Accepts a 32-bit number in lower-case hexadecimal without leading zeros: "1f" and "0" pass,
// "0a", "1F" and nine digits do not.
bool IsHandleText(const std::u16string& text) {
  return !text.empty() && text.size() <= 8 &&
         text.find_first_not_of(u"0123456789abcdef") == std::u16string::npos &&
         (text.size() == 1 || text[0] != u'0');
}

TEST_F(CardEndToEnd, SessionNameAndKeyFile) {
  Token("init " + Image("alice.json") + " --name Alice --key " + kKey);
  Token("insert " + Image("alice.json"));
  const std::u16string handle = Call(u"OpenDevice", {0});
  EXPECT_TRUE(IsHandleText(handle)) << std::string(handle.begin(), handle.end());
  EXPECT_EQ(Call(u"GetUserName", {0}), u"Alice");
  EXPECT_EQ(Call(u"ReadFileEx", {}), u"000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(Call(u"CloseDevice", {0}), u"");
}

// The card answers through GET RESPONSE and tells no transfer size.
TEST_F(CardEndToEnd, CardThatAnswersThroughGetResponse) {
  Token("init " + Image("gr.json") + " --name Bob --get-response --transfer-size none");
  Token("insert " + Image("gr.json"));
  ASSERT_NE(Call(u"OpenDevice", {0}), u"FALSE");
  EXPECT_EQ(Call(u"GetUserName", {0}), u"Bob");
  // No --key was given to init, so this is the key the tool writes by default.
  EXPECT_EQ(Call(u"ReadFileEx", {}), u"00112233445566778899AABBCCDDEEFF");
}

// The name is stored in code page 936 and read in the thread's code page.
TEST_F(CardEndToEnd, SimplifiedChineseNameInCodePage936) {
  Token("init " + Image("zh.json") + " --name 张三", "VARKEL_ACP=936");
  Token("insert " + Image("zh.json"));
  ASSERT_NE(Call(u"OpenDevice", {0}), u"FALSE");
  // VARKEL_ACP reached just the init command; this process needs its own switch to 936 before the
  // name is read.
  SetThreadACP(936);
  EXPECT_EQ(Call(u"GetUserName", {0}), u"张三");
}

TEST_F(CardEndToEnd, CipherRoundTripInUpperCase) {
  Token("init " + Image("key.json") + " --key " + kKey);
  Token("insert " + Image("key.json"));
  ASSERT_NE(Call(u"OpenDevice", {0}), u"FALSE");
  // 48 digits make three blocks of 16, the first and third alike, so the cipher text shows whether
  // blocks are handled independently. The lower-case input also shows that both directions answer
  // in upper case.
  const std::u16string plain = u"0123456789abcdef00112233445566770123456789abcdef";
  const std::u16string cipher = Call(u"OrvCrypt", {0, 0, 0, plain, 48});
  ASSERT_EQ(cipher.size(), 48u);
  EXPECT_EQ(cipher.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
  EXPECT_EQ(cipher.substr(0, 16), cipher.substr(32, 16));  // ECB: equal blocks
  EXPECT_EQ(Call(u"OrvCrypt", {0, 0, 1, cipher, 48}),
            u"0123456789ABCDEF00112233445566770123456789ABCDEF");
  // A refused call still returns S_OK, which Call checks; the failure is told by the text FALSE.
  EXPECT_EQ(Call(u"OrvCrypt", {0, 1, 0, plain, 16}), u"FALSE");
}

TEST_F(CardEndToEnd, DevStateFollowsTheKey) {
  Token("init " + Image("state.json"));
  EXPECT_EQ(Call(u"GetDevState", {u""}), u"0");
  // The image exists but is not inserted yet, so there is no key to open.
  EXPECT_EQ(Call(u"OpenDevice", {0}), u"FALSE");
  Token("insert " + Image("state.json"));
  EXPECT_EQ(Call(u"GetDevState", {u""}), u"1");
  ASSERT_NE(Call(u"OpenDevice", {0}), u"FALSE");
  Token("remove");
  EXPECT_EQ(Call(u"GetDevState", {u"x"}), u"0");
  // The session's handle is gone with the key.
  EXPECT_EQ(Call(u"GetUserName", {0}), u"FALSE");
  Token("insert " + Image("state.json"));
  EXPECT_EQ(Call(u"GetDevState", {u""}), u"1");
  // A new session is opened after the key returns, since the old one ended with its removal.
  ASSERT_NE(Call(u"OpenDevice", {0}), u"FALSE");
  EXPECT_EQ(Call(u"GetUserName", {0}), u"Alice");
}

}  // namespace
}  // namespace varkel
