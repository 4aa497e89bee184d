// The Win32 half of drawing: a real drawing context, drawn on with GDI.
#pragma once

#include "platform/com.h"

class Canvas {
 public:
  explicit Canvas(HDC dc) : dc_(dc) {}
  void FillRect(const RECT& bounds, int stockBrush) {
    ::FillRect(dc_, &bounds, static_cast<HBRUSH>(GetStockObject(stockBrush)));
  }
  // With the context's current pen and brush.
  void Ellipse(const RECT& bounds) {
    ::Ellipse(dc_, bounds.left, bounds.top, bounds.right, bounds.bottom);
  }

 private:
  HDC dc_;
};
