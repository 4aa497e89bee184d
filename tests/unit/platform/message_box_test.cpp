/*
 * Checks where a message box goes when no window is shown: to stderr by default, or to a sink the
 * program sets. The sink is shared by the whole process, so both tests end with none set.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageBox, GoesToStderrByDefault) {
  SetMessageBoxSink(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"Load failed. 失败", u"Error", MB_OK | MB_ICONERROR), IDOK);
  // Null text and caption count as empty, which leaves just the separator and the newline.
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Load failed. 失败\n: \n");
}

TEST(MessageBox, ASinkGetsTextCaptionAndTypeWithoutBlocking) {
  struct Box {
    std::u16string text, caption;
    UINT type;
  };
  std::vector<Box> boxes;
  SetMessageBoxSink([&](std::u16string_view text, std::u16string_view caption, UINT type) {
    boxes.push_back({std::u16string(text), std::u16string(caption), type});
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_ICONERROR), IDOK);
  // Setting a sink hands back the one it replaces.
  const MessageBoxSink previous = SetMessageBoxSink(nullptr);
  EXPECT_TRUE(previous) << "the sink that was set comes back";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"text");
  EXPECT_EQ(boxes[0].caption, u"caption");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
}

}  // namespace
