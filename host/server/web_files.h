// The files the host serves over HTTP: a fixed set, built into the program,
// so no request can name any other file.
#pragma once

#include <string_view>

namespace varkel::host {

struct WebFile {
  std::string_view path;         // the request path: "/", "/varkel.js", ...
  std::string_view contentType;  // with its charset
  std::string_view body;
};

// Null for any path outside the set.
const WebFile* FindWebFile(std::string_view path);

}  // namespace varkel::host
