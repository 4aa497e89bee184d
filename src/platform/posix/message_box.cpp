#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/codepage.h"

namespace {

std::mutex g_sinkLock;
MessageBoxSink g_sink;

std::u16string_view View(LPCOLESTR s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(g_sinkLock);
  return std::exchange(g_sink, std::move(sink));
}

int MessageBoxW(HWND, LPCOLESTR text, LPCOLESTR caption, UINT type) {
  MessageBoxSink sink;
  {
    std::lock_guard lock(g_sinkLock);
    sink = g_sink;
  }
  if (sink) {
    sink(View(text), View(caption), type);
  } else {
    std::fprintf(stderr, "%s: %s\n", ToAnsi(View(caption), CP_UTF8).c_str(),
                 ToAnsi(View(text), CP_UTF8).c_str());
  }
  return IDOK;
}
