#include "platform/property_page.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/codepage.h"

namespace {

std::mutex g_sinkLock;
PropertyPageSink g_sink;

std::string Utf8(LPCOLESTR text) {
  return text ? ToAnsi(text, CP_UTF8) : std::string();
}

}  // namespace

PropertyPageSink SetPropertyPageSink(PropertyPageSink sink) {
  std::lock_guard lock(g_sinkLock);
  return std::exchange(g_sink, std::move(sink));
}

void ShowPropertyPageDialog(LPCOLESTR caption, const DialogTemplate& dialog) {
  PropertyPageSink sink;
  {
    std::lock_guard lock(g_sinkLock);
    sink = g_sink;
  }
  if (sink) {
    sink(caption, dialog);
    return;
  }
  // No window system here: the page's texts are what a user would read.
  std::fprintf(stderr, "[%s]\n", Utf8(caption).c_str());
  for (const DialogItem& item : dialog.items) {
    if (item.text && *item.text) std::fprintf(stderr, "  %s\n", Utf8(item.text).c_str());
  }
}
