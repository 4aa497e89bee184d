#include "device/monitor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "device/device_calls.h"
#include "device/device_library.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace varkel {

namespace {

// After a failed wait: a device library that keeps failing is not spun on,
// and a reader that comes back is still noticed soon.
constexpr DWORD kPauseAfterFailedWait = 1000;

// What a monitor thread owns: its control's window link, and one reference
// on the module whose code it runs.
struct MonitorThread {
  std::shared_ptr<WindowLink> link;
  HMODULE module;
};

// Null when memory runs out: the event is lost.
DevEventRecord* NewRecord(const char* area, uint32_t event) {
  auto* record = new (std::nothrow) DevEventRecord{};
  if (!record) return nullptr;
  const size_t length =
      std::min(strnlen(area, READER_NAME_CAPACITY), sizeof record->szReaderName - 1);
  std::memcpy(record->szReaderName, area, length);
  const std::string_view action = event == pell::kEventInsert   ? "insert"
                                  : event == pell::kEventRemove ? "remove"
                                                                : "";
  action.copy(record->szAction, sizeof record->szAction - 1);
  return record;
}

DWORD MonitorThreadProc(void* parameter) {
  const std::unique_ptr<MonitorThread> self(static_cast<MonitorThread*>(parameter));
  // A destroyed control's thread cannot be woken: it ends when its wait returns.
  while (!self->link->Detached()) {
    char area[READER_NAME_CAPACITY] = {};
    uint32_t capacity = READER_NAME_CAPACITY;
    uint32_t event = 0;
    const ResultCode result = device::WaitForDevEvent(area, &capacity, &event);
    if (self->link->Detached()) break;
    if (result != kOk) {
      Sleep(kPauseAfterFailedWait);
      continue;
    }
    std::unique_ptr<DevEventRecord> record(NewRecord(area, event));
    if (record && self->link->Post(WM_DEVCHANGE, reinterpret_cast<WPARAM>(record.get()), 0)) {
      record.release();  // the window's thread owns it now
    }
  }
  // This release may unload the module, so it must not run in the module's
  // code: the platform makes it once the thread has left our code for good.
  // (Keeping the module resident for good would be sound too, but a host that
  // unloads it could then never release it or its device library.) Should
  // that fail, the module stays loaded.
  FreeLibraryWhenThreadEnds(self->module);
  return 0;
}

template <class T>
bool Obtained(HRESULT hr, const ComPtr<T>& object) {
  return SUCCEEDED(hr) && object;
}

std::u16string Wide(const char* field, size_t fieldSize) {
  return FromAnsi(std::string_view(field, strnlen(field, fieldSize)), CP_ACP);
}

}  // namespace

std::u16string StartMonitor(std::shared_ptr<WindowLink> link, BSTR /*strReserved*/) {
  if (device::CanWaitForDevEvent()) StartMonitorThread(std::move(link));
  return u"";
}

void StartMonitorThread(std::shared_ptr<WindowLink> link) {
  HANDLE thread = nullptr;
  // The thread holds the module for as long as it runs, so that neither the
  // module's code nor the device library is released under a wait.
  if (HMODULE module = LoadLibraryOfAddress(reinterpret_cast<const void*>(&MonitorThreadProc))) {
    auto* monitor = new (std::nothrow) MonitorThread{std::move(link), module};
    if (monitor) thread = CreateThread(&MonitorThreadProc, monitor);
    if (!thread) {
      delete monitor;
      FreeLibrary(module);
    }
  }
  // Pages on different apartment threads may start monitors at the same time.
  if (HANDLE previous = std::atomic_ref<HANDLE>(g_hMonitorThread).exchange(thread)) {
    CloseHandle(previous);
  }
}

DWORD OnDevChange(IOleClientSite* site, DevEventRecord* record) {
  const std::unique_ptr<DevEventRecord> owned(record);
  return CallDevChangeEvent(site, *owned);
}

DWORD CallDevChangeEvent(IOleClientSite* site, const DevEventRecord& record) {
  if (!site) return kDevChangeDelivered;
  try {
    // Each interface is released as soon as the next one is in hand.
    ComPtr<IServiceProvider> services;
    if (!Obtained(site->QueryInterface(IID_IServiceProvider, services.PutVoid()), services)) {
      return kNoServiceProvider;
    }
    ComPtr<IServiceProvider> topLevel;
    if (!Obtained(
            services->QueryService(SID_STopLevelBrowser, IID_IServiceProvider, topLevel.PutVoid()),
            topLevel)) {
      return kNoTopLevelBrowser;
    }
    services.Reset();
    ComPtr<IWebBrowser2> browser;
    if (!Obtained(topLevel->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.PutVoid()),
                  browser)) {
      return kNoWebBrowser;
    }
    topLevel.Reset();
    ComPtr<IDispatch> documentDispatch;
    if (!Obtained(browser->get_Document(documentDispatch.Put()), documentDispatch)) {
      return kNoDocument;
    }
    browser.Reset();
    ComPtr<IHTMLDocument> document;
    if (!Obtained(documentDispatch->QueryInterface(IID_IHTMLDocument, document.PutVoid()),
                  document)) {
      return kNoScript;
    }
    documentDispatch.Reset();
    ComPtr<IDispatch> script;
    if (!Obtained(document->get_Script(script.Put()), script)) return kNoScript;
    document.Reset();

    OLECHAR functionName[] = u"DevChangeEvent";
    LPOLESTR names[] = {functionName};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid))) {
      return kNoPageFunction;
    }

    const BStr readerName(Wide(record.szReaderName, sizeof record.szReaderName));
    const BStr action(Wide(record.szAction, sizeof record.szAction));
    // Out of memory, as when the conversion throws.
    if (!readerName.Get() || !action.Get()) return kDevChangeDelivered;

    // Last argument first: the page receives the action, then the reader name.
    VARIANTARG args[2];
    for (VARIANTARG& arg : args) {
      VariantInit(&arg);
      arg.vt = VT_BSTR;
    }
    args[0].bstrVal = readerName.Get();
    args[1].bstrVal = action.Get();
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    if (FAILED(script->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                              nullptr))) {
      return kPageFunctionFailed;
    }
    return kDevChangeDelivered;
  } catch (...) {
    return kDevChangeDelivered;
  }
}

void DiscardDevChange(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message == WM_DEVCHANGE) delete reinterpret_cast<DevEventRecord*>(wParam);
}

}  // namespace varkel
