/*
 * Maps request paths to files embedded in the program. FindWebFile joins kRoutes, which gives each
 * path a file name and content type, with kEmbeddedFiles, which holds the bytes under each name.
 * It then searches the joined table for an exact path, so two paths can share one file, as "/" and
 * "/index.html" do.
 */
#include "host/server/web_files.h"

#include <array>
#include <cstddef>

namespace varkel::host {

// Filled in at build time from web/ (embed_web_files.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view body;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kScript = "text/javascript; charset=utf-8";
constexpr std::string_view kStyle = "text/css; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

struct Route {
  std::string_view path;
  std::string_view file;
  std::string_view contentType;
};

constexpr std::array kRoutes{
    Route{"/", "index.html", kHtml},
    Route{"/index.html", "index.html", kHtml},
    Route{"/demo.js", "demo.js", kScript},
    Route{"/demo.css", "demo.css", kStyle},
    Route{"/varkel.js", "varkel.js", kScript},
    Route{"/varkel.mjs", "varkel.mjs", kScript},
    Route{"/varkel.d.ts", "varkel.d.ts", kText},
    Route{"/varkel-api.d.ts", "varkel-api.d.ts", kText},
};

}  // namespace

const WebFile* FindWebFile(std::string_view path) {
  // Built on the first call and kept until the program exits, so returned pointers stay valid; C++
  // makes this initialisation thread-safe.
  static const auto files = [] {
    std::array<WebFile, kRoutes.size()> table{};
    for (size_t i = 0; i < kRoutes.size(); ++i) {
      table[i] = {kRoutes[i].path, kRoutes[i].contentType, {}};
      for (size_t f = 0; f < kEmbeddedFileCount; ++f) {
        // A route with no embedded file of that name keeps an empty body and is still found.
        if (kEmbeddedFiles[f].name == kRoutes[i].file) table[i].body = kEmbeddedFiles[f].body;
      }
    }
    return table;
  }();
  for (const WebFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace varkel::host
