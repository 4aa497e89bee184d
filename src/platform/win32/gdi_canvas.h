// The Win32 canvas: a real drawing context, drawn on with GDI.
#pragma once

#include "platform/canvas.h"

class GdiCanvas final : public Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  void FillRect(const RECT& bounds, int stockBrush) override {
    ::FillRect(dc_, &bounds, static_cast<HBRUSH>(GetStockObject(stockBrush)));
  }
  void Ellipse(const RECT& bounds) override {
    ::Ellipse(dc_, bounds.left, bounds.top, bounds.right, bounds.bottom);
  }

 private:
  HDC dc_;
};
