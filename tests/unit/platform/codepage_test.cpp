/*
 * Tests how the default code page is chosen and how text is converted between UTF-16 and that page
 * or a named one. The choice runs from VARKEL_ACP through the locale variables to 1252, and a
 * thread can override it for itself. The conversion tests go through ToAnsi and FromAnsi for whole
 * strings and through the two Win32 calls for lengths, buffer sizes and refusals. The environment
 * is shared by the whole process and the thread's page lasts beyond a test, so the tests set what
 * they depend on first.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

namespace {

// The locale as a run would see it, with no VARKEL_ACP.
ScopedEnv& Locale(ScopedEnv& env, const char* lcAll, const char* lcCtype, const char* lang) {
  // VARKEL_ACP is cleared first because it would win over the three locale variables. The returned
  // reference lets a caller chain further changes.
  return env.Set("VARKEL_ACP", nullptr)
      .Set("LC_ALL", lcAll)
      .Set("LC_CTYPE", lcCtype)
      .Set("LANG", lang);
}

// Language, country and modifier decide, not the encoding after the dot: ja_JP.eucJP still gives
// 932 and C.UTF-8 gives 1252. The country separates zh_CN (936) from zh_TW (950), and the modifier
// separates sr_RS (1251) from sr_RS@latin (1250).
TEST(SystemCodePage, FollowsTheLocaleLanguageAsWindowsDoes) {
  const struct {
    const char* locale;
    UINT codePage;
  } cases[] = {
      {"zh_CN.UTF-8", 936},  {"zh_SG", 936},        {"zh_TW.Big5", 950},   {"zh_HK.UTF-8", 950},
      {"ja_JP.eucJP", 932},  {"ko_KR.UTF-8", 949},  {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
      {"bg_BG", 1251},       {"be_BY", 1251},       {"sr_RS", 1251},       {"sr_RS@latin", 1250},
      {"pl_PL", 1250},       {"el_GR.UTF-8", 1253}, {"tr_TR", 1254},       {"he_IL", 1255},
      {"ar_EG.UTF-8", 1256}, {"vi_VN", 1258},       {"th_TH", 874},        {"en_US.UTF-8", 1252},
      {"de_DE@euro", 1252},  {"fr_FR", 1252},       {"C", 1252},           {"POSIX", 1252},
      {"C.UTF-8", 1252},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    Locale(env, nullptr, nullptr, c.locale);
    EXPECT_EQ(GetACP(), c.codePage) << c.locale;
  }
  ScopedEnv env;
  Locale(env, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetACP(), 1252u) << "no locale at all";
}

// Each step changes one variable and asks again, so GetACP has to follow the environment as it is
// at the call. With LC_ALL empty the answer is 949 from LC_CTYPE, not 932 from LANG.
TEST(SystemCodePage, LcAllThenLcCtypeThenLang) {
  ScopedEnv env;
  Locale(env, nullptr, "ko_KR", "ja_JP");
  EXPECT_EQ(GetACP(), 949u);
  env.Set("LC_ALL", "ru_RU");
  EXPECT_EQ(GetACP(), 1251u);
  env.Set("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(GetACP(), 949u);
}

TEST(SystemCodePage, VarkelAcpOverridesAndABadValueIsIgnored) {
  ScopedEnv env;
  Locale(env, nullptr, nullptr, "en_US.UTF-8");
  env.Set("VARKEL_ACP", "936");
  EXPECT_EQ(GetACP(), 936u);
  env.Set("VARKEL_ACP", "65001");
  EXPECT_EQ(GetACP(), 65001u);
  // A bad value falls back to the locale's page, here 1252. It may be no number, have trailing
  // text or name no known page; 0 and 3 are the Win32 selectors CP_ACP and CP_THREAD_ACP, not
  // pages of their own.
  for (const char* bad : {"chinese", "936x", "99999", "0", "3"}) {
    env.Set("VARKEL_ACP", bad);
    EXPECT_EQ(GetACP(), 1252u) << bad;
  }
}

TEST(ThreadCodePage, IsPerThreadAndFallsBackToTheSystemOne) {
  ScopedEnv env;
  env.Set("VARKEL_ACP", "1252");
  SetThreadACP(936);
  EXPECT_EQ(GetThreadACP(), 936u);
  EXPECT_EQ(ToAnsi(u"中", CP_THREAD_ACP), "\xD6\xD0");

  UINT other = 0;
  std::string otherBytes;
  std::thread([&] {
    other = GetThreadACP();
    otherBytes = ToAnsi(u"中", CP_THREAD_ACP);
    SetThreadACP(1251);  // must not leak into the first thread
  }).join();
  EXPECT_EQ(other, 1252u);
  // The new thread uses the system's 1252, which has no such character, so the default character
  // comes out instead of the two bytes seen above.
  EXPECT_EQ(otherBytes, "?");
  EXPECT_EQ(GetThreadACP(), 936u);

  // Zero drops the thread's own page, and the system one applies again.
  SetThreadACP(0);
  EXPECT_EQ(GetThreadACP(), 1252u);
}

// Each row is checked in both directions, so it may hold only characters with an exact counterpart
// in the page; best fits and replacements have tests of their own. The last row shows that a zero
// inside the text does not end it.
TEST(Conversion, RoundTripsEachPage) {
  const struct {
    UINT codePage;
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {936, u"中文测试 abc €", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4 abc \x80"},
      {932, u"日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
      {949, u"한국", "\xC7\xD1\xB1\xB9"},
      {950, u"中文", "\xA4\xA4\xA4\xE5"},
      {1251, u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {1253, u"Ωμέγα", "\xD9\xEC\xDD\xE3\xE1"},
      {1252, u"Café €5",
       "Caf\xE9 \x80"
       "5"},
      // Windows' 1252 table keeps its unassigned bytes as C1 controls.
      {1252, u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
      {CP_UTF8, u"中 \U0001F600 é", "\xE4\xB8\xAD \xF0\x9F\x98\x80 \xC3\xA9"},
      {936, std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToAnsi(c.wide, c.codePage), c.bytes) << c.codePage;
    EXPECT_EQ(FromAnsi(c.bytes, c.codePage), c.wide) << c.codePage;
  }
}

// One repeat is 30 units and 32 bytes, so the whole text is 90,000 units and 96,000 bytes, far
// more than a small working buffer would hold.
TEST(Conversion, LongMixedTextSurvivesTheBufferEdges) {
  std::u16string wide;
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    wide += u"中文 abcdefghijklmnopqrstuvwxyz ";
    bytes += "\xD6\xD0\xCE\xC4 abcdefghijklmnopqrstuvwxyz ";
  }
  EXPECT_EQ(ToAnsi(wide, 936), bytes);
  EXPECT_EQ(FromAnsi(bytes, 936), wide);
  const int size = static_cast<int>(bytes.size());
  EXPECT_EQ(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr),
            size);
  // One byte short makes the whole call fail with 0 rather than return a cut-off text.
  std::string small(size - 1, '\0');
  EXPECT_EQ(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), small.data(),
                                size - 1, nullptr, nullptr),
            0);
}

// Values as the platform's own conversion gives them (checked under Wine).
TEST(Conversion, CharactersThePageLacksTakeTheirBestFitElseTheDefault) {
  const struct {
    UINT codePage;
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {1252, u"aĀb", "aAb"},
      {1252, u"āĀ", "aA"},
      {1252, u"\uFF10\u2212\u3000", "0- "},  // fullwidth zero, minus sign, ideographic space
      {1251, u"Жé",
       "\xC6"
       "e"},
      {949, u"é", "e"},
      {936, u"\uFF21\uFF10", "\xA3\xC1\xA3\xB0"},  // the page has these itself
      {932, u"\uFF10", "\x82\x4F"},
      // No best fit: the default character.
      {1252, u"x中", "x?"},
      {936, u"a한b", "a?b"},
      // A surrogate pair is two units the table lacks, as on Windows.
      {1252, u"\U0001F600", "??"},
      {936, u"\U0001F600", "??"},
      {936,
       u"a\xD800"
       "b",
       "a?b"},
      // UTF-8 has every character; a lone surrogate becomes U+FFFD.
      {CP_UTF8,
       u"a\xD800"
       "b\xDC00",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToAnsi(c.wide, c.codePage), c.bytes) << c.codePage;
  }
  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOL used = TRUE;
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ā", 1, out, 8, nullptr, &used), 1);
  EXPECT_FALSE(used) << "a best fit is no default";
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"한", 1, out, 8, "\xA1\xA1", &used), 2);
  EXPECT_TRUE(used);
  EXPECT_EQ(std::string(out, 2), "\xA1\xA1") << "a two-byte default of the caller's";
}

// Goes one way only, as a replacement cannot be turned back into the original bytes. In UTF-8, E4
// B8 is a valid beginning and yields one U+FFFD, while ED A0 80 yields three because A0 may not
// follow ED.
TEST(Conversion, BytesThatAreNoCharacterBecomeReplacements) {
  const struct {
    UINT codePage;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {936, "a\xD6", u"a?"},  // a lead byte cut off
      // Bytes the page has no character for read as the platform's tables say.
      {936, "\xFF\x80", u"\uF8F5\u20AC"},
      {932, "\xA0\x81\x80", u"\uF8F0\u00F7"},
      {874, "\xDB", u"\uF8C1"},
      {1253, "\xAA", u"\uF8F9"},
      {949, "\xC9\xA1", u"\uE000"},
      // UTF-8: one U+FFFD per maximal ill-formed part.
      {CP_UTF8,
       "\xE4\xB8"
       "A",
       u"\uFFFD"
       "A"},
      {CP_UTF8, "\xC0\x80", u"\uFFFD\uFFFD"},
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8,
       "\xFF"
       "a",
       u"\uFFFD"
       "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromAnsi(c.bytes, c.codePage), c.wide) << c.codePage;
  }
}

TEST(WideCharToMultiByte, HasWin32Semantics) {
  char out[16];
  // -1 converts through the terminator and counts it.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -1, out, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -1, out, 3, nullptr, nullptr), 0) << "too small";
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 2, out, 16, nullptr, nullptr), 2);
  // Two characters of two bytes each plus the terminator make 5.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"中文", -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"中", -1, nullptr, 0, nullptr, nullptr), 4);
  // Three bytes would hold the character but not its terminator, so the call fails.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"中", -1, out, 3, nullptr, nullptr), 0);

  BOOL used = TRUE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ab", 2, out, 16, nullptr, &used), 2);
  EXPECT_FALSE(used);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a中", 2, out, 16, "*", &used), 2);
  EXPECT_TRUE(used);
  EXPECT_EQ(std::string(out, 2), "a*");
  used = FALSE;
  // No buffer is given, yet the default is counted as 1 byte and the flag is set.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"한", 1, nullptr, 0, nullptr, &used), 1);
  EXPECT_TRUE(used) << "reported by a size query too";

  // Refused: nothing to convert, bad sizes, an unknown page, UTF-8 with a default.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 0, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, nullptr, -1, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -2, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -1, nullptr, 16, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(12345, 0, u"abc", -1, out, 16, nullptr, nullptr), 0);
  // UTF-8 can express every character, so neither a default character nor a flag for its use is
  // accepted.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, out, 16, "?", nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, out, 16, nullptr, &used), 0);
}

TEST(MultiByteToWideChar, HasWin32Semantics) {
  // Sizes on this side count UTF-16 units: the three bytes give two units, and the terminator
  // makes 3.
  OLECHAR out[16];
  EXPECT_EQ(MultiByteToWideChar(936, 0,
                                "\xD6\xD0"
                                "a",
                                -1, nullptr, 0),
            3);
  EXPECT_EQ(MultiByteToWideChar(936, 0,
                                "\xD6\xD0"
                                "a",
                                -1, out, 3),
            3);
  EXPECT_EQ(std::u16string(out), u"中a");
  EXPECT_EQ(MultiByteToWideChar(936, 0,
                                "\xD6\xD0"
                                "a",
                                -1, out, 2),
            0)
      << "too small";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0), 2);
  // The character needs a surrogate pair; with room for one unit the call fails instead of writing
  // half of it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, out, 1), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 2, out, 16), 2);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, out, 16), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, -1, out, 16), 0);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", -1, out, 16), 0);
}

TEST(Conversion, ThreadsConvertAtTheSameTime) {
  std::u16string wide;
  for (int i = 0; i < 200; ++i) wide += u"中文 text ";
  const std::string expected = ToAnsi(wide, 936);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so plain ints need no lock, and they are read after the
  // joins.
  std::vector<int> failures(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (ToAnsi(wide, 936) != expected || FromAnsi(expected, 936) != wide) ++failures[t];
        // A second page in the same loop makes threads use 936 and 1252 side by side, so state
        // shared between pages would show up as wrong text.
        if (ToAnsi(u"é", 1252) != "\xE9") ++failures[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(8));
}

}  // namespace
