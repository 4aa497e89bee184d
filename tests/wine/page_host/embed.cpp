#include "embed.h"

#include <cstdio>

#include <objsafe.h>

namespace {

[[noreturn]] void Refuse(const std::string& reason, HRESULT hr = S_OK) {
  char code[24] = "";
  if (hr != S_OK) std::snprintf(code, sizeof code, " (0x%08lX)", static_cast<unsigned long>(hr));
  throw EmbedRefused{reason + code};
}

// A browser's question to the control: may the page use iid in this way
// (INTERFACESAFE_FOR_UNTRUSTED_CALLER or _DATA)? The control must support
// the option and take it on.
void RequireSafe(IObjectSafety* safety, REFIID iid, DWORD option, const char* refusal) {
  DWORD supported = 0, enabled = 0;
  HRESULT hr = safety->GetInterfaceSafetyOptions(iid, &supported, &enabled);
  if (FAILED(hr) || !(supported & option)) Refuse(refusal, hr);
  hr = safety->SetInterfaceSafetyOptions(iid, option, option);
  if (FAILED(hr)) Refuse(refusal, hr);
}

}  // namespace

EmbeddedControl::EmbeddedControl(const PageObject& object, IOleClientSite* site) {
  CLSID classId;
  CLSIDFromString(object.classId.c_str(), &classId);
  HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control_.PutVoid());
  if (FAILED(hr)) Refuse("cannot be created", hr);
  try {
    ole_ = control_.TryQuery<IOleObject>(IID_IOleObject);
    DWORD misc = 0;
    if (ole_ && SUCCEEDED(ole_->GetMiscStatus(DVASPECT_CONTENT, &misc)) && (misc & OLEMISC_SETCLIENTSITEFIRST)) {
      sited_ = SUCCEEDED(ole_->SetClientSite(site));
    }
    // No IObjectSafety: a browser would look for the control's safe
    // categories; this host takes it as unsafe.
    const ComPtr<IObjectSafety> safety = control_.TryQuery<IObjectSafety>(IID_IObjectSafety);
    if (!safety) Refuse("is not safe for scripting (no IObjectSafety)");

    // Asked before any initialization; the page has no <param>s to give,
    // so the control starts new.
    if (const auto bag = control_.TryQuery<IPersistPropertyBag>(IID_IPersistPropertyBag)) {
      RequireSafe(safety.Get(), IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                  "is not safe to initialize from the page");
      hr = bag->InitNew();
      if (FAILED(hr)) Refuse("failed to initialize", hr);
    }
    if (ole_ && !sited_) {
      hr = ole_->SetClientSite(site);
      if (FAILED(hr)) Refuse("took no client site", hr);
      sited_ = true;
    }
    if (!control_.TryQuery<IDispatch>(IID_IDispatch)) Refuse("cannot be scripted (no IDispatch)");
    RequireSafe(safety.Get(), IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, "is not safe for scripting");
  } catch (const EmbedRefused&) {
    Leave();
    throw;
  }
}

EmbeddedControl::~EmbeddedControl() {
  Leave();
}

void EmbeddedControl::Leave() {
  if (ole_) {
    ole_->Close(OLECLOSE_NOSAVE);
    if (sited_) ole_->SetClientSite(nullptr);
  }
  ole_.Reset();
  control_.Reset();
}
