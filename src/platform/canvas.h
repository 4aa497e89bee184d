// The least of a drawing context that a control draws with: GDI's on Windows
// (win32/gdi_canvas.h), a recording one in tests.
#pragma once

#include "platform/com.h"

#ifndef _WIN32
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

constexpr int WHITE_BRUSH = 0;  // stock object
#endif

class Canvas {
 public:
  virtual void FillRect(const RECT& bounds, int stockBrush) = 0;
  // With the context's current pen and brush.
  virtual void Ellipse(const RECT& bounds) = 0;

 protected:
  ~Canvas() = default;
};
