// A control on the page: created, sited and initialized, and checked as a
// browser checks it before the page may script it.
#pragma once

#include <string>

#include "page.h"
#include "platform/com_ptr.h"

// Why a browser would leave the page without the control.
struct EmbedRefused {
  std::string reason;
};

class EmbeddedControl {
 public:
  // Throws EmbedRefused.
  EmbeddedControl(const PageObject& object, IOleClientSite* site);
  // As the page goes: the control closes and loses its site.
  ~EmbeddedControl();
  EmbeddedControl(const EmbeddedControl&) = delete;
  EmbeddedControl& operator=(const EmbeddedControl&) = delete;

  IUnknown* Object() const { return control_.Get(); }

 private:
  void Leave();

  ComPtr<IUnknown> control_;
  ComPtr<IOleObject> ole_;
  bool sited_ = false;
};
