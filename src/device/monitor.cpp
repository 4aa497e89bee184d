#include "device/monitor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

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

// A control may call StartMonitor more than once; each call adds one more
// delivery of every event, up to this many (as many monitor threads would,
// until thread creation failed).
constexpr int kMostStartsPerControl = 64;

// The controls that monitor, and the one thread that waits for them all.
// The device library offers no way to interrupt a wait, so a thread per
// control would outlive a closed page until the next key event; one shared
// thread costs the same for every page, closed or not, and fans each event
// out to every control that still has its window link.
struct MonitorHub {
  struct Watcher {
    std::shared_ptr<WindowLink> link;
    int starts = 0;  // deliveries of each event
  };

  std::mutex mutex;
  std::condition_variable inPlace;
  std::vector<Watcher> watchers;
  bool running = false;  // a thread waits or delivers
  // The running thread's place in the device library's events is taken, so
  // every later event reaches its waits.
  bool watching = false;
};

// The thread keeps its own reference: at process exit the static goes
// before a thread still blocked in the device library.
const std::shared_ptr<MonitorHub>& Hub() {
  static const auto hub = std::make_shared<MonitorHub>();
  return hub;
}

// What the monitor thread owns: the hub and one reference on the module
// whose code it runs.
struct MonitorThread {
  std::shared_ptr<MonitorHub> hub;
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

// The controls still attached, each once per StartMonitor; forgets the
// others. False when none is left: the thread then ends.
bool Recipients(MonitorHub& hub, std::vector<MonitorHub::Watcher>* recipients) {
  std::lock_guard lock(hub.mutex);
  std::erase_if(hub.watchers, [](const MonitorHub::Watcher& w) { return w.link->Detached(); });
  if (hub.watchers.empty()) {
    hub.running = false;
    hub.watching = false;
    hub.inPlace.notify_all();
    return false;
  }
  *recipients = hub.watchers;
  return true;
}

DWORD MonitorThreadProc(void* parameter) {
  const std::unique_ptr<MonitorThread> self(static_cast<MonitorThread*>(parameter));
  // The release may unload the module, so it must not run in the module's
  // code: the platform makes it once the thread has left our code for good.
  // (Keeping the module resident for good would be sound too, but a host that
  // unloads it could then never release it or its device library.) Should
  // that fail, the module stays loaded.
  FreeLibraryWhenThreadEnds(self->module);
  // A library without this starts at the first wait: the best we can then
  // do is to be about to wait when StartMonitor returns.
  device::WatchDevEvents();
  {
    std::lock_guard lock(self->hub->mutex);
    self->hub->watching = true;
  }
  self->hub->inPlace.notify_all();
  std::vector<MonitorHub::Watcher> recipients;
  // A destroyed control cannot wake the thread: it is forgotten when the wait
  // returns, and the thread ends once no control is left.
  while (Recipients(*self->hub, &recipients)) {
    char area[READER_NAME_CAPACITY] = {};
    uint32_t capacity = READER_NAME_CAPACITY;
    uint32_t event = 0;
    const ResultCode result = device::WaitForDevEvent(area, &capacity, &event);
    if (result != ResultCode::kOk) {
      Sleep(kPauseAfterFailedWait);
      continue;
    }
    // Controls that started monitoring during the wait get this event too.
    if (!Recipients(*self->hub, &recipients)) break;
    for (const MonitorHub::Watcher& watcher : recipients) {
      for (int i = 0; i < watcher.starts; ++i) {
        std::unique_ptr<DevEventRecord> record(NewRecord(area, event));
        if (record && watcher.link->Post(WM_DEVCHANGE, reinterpret_cast<WPARAM>(record.get()), 0)) {
          record.release();  // the window's thread owns it now
        }
      }
    }
  }
  g_monitorThreads.fetch_sub(1);
  return 0;
}

template <class T>
bool Obtained(HRESULT hr, const ComPtr<T>& object) {
  return SUCCEEDED(hr) && object;
}

OleString Wide(const char* field, size_t fieldSize) {
  return FromAnsi(std::string_view(field, strnlen(field, fieldSize)), CP_ACP);
}

}  // namespace

OleString StartMonitor(std::shared_ptr<WindowLink> link, BSTR /*strReserved*/) {
  if (device::CanWaitForDevEvent()) StartMonitorThread(std::move(link));
  return OLESTR("");
}

void StartMonitorThread(std::shared_ptr<WindowLink> link) {
  const std::shared_ptr<MonitorHub>& hub = Hub();
  std::unique_lock lock(hub->mutex);
  // An event after StartMonitor returns must reach this control, so it
  // returns only once the thread's place in the library's events is taken.
  const auto awaitInPlace = [&] {
    hub->inPlace.wait(lock, [&] { return hub->watching || !hub->running; });
  };
  // Closed pages' controls go here too, so pages that come and go without a
  // key event do not pile up.
  std::erase_if(hub->watchers, [](const MonitorHub::Watcher& w) { return w.link->Detached(); });
  const auto known = std::find_if(hub->watchers.begin(), hub->watchers.end(),
                                  [&](const MonitorHub::Watcher& w) { return w.link == link; });
  if (known != hub->watchers.end()) {
    known->starts = std::min(known->starts + 1, kMostStartsPerControl);
  } else {
    hub->watchers.push_back({std::move(link), 1});
  }
  if (hub->running) return awaitInPlace();  // that thread delivers to this control too

  HANDLE thread = nullptr;
  // The thread holds the module for as long as it runs, so that neither the
  // module's code nor the device library is released under a wait.
  if (HMODULE module = LoadLibraryOfAddress(reinterpret_cast<const void*>(&MonitorThreadProc))) {
    auto* monitor = new (std::nothrow) MonitorThread{hub, module};
    g_monitorThreads.fetch_add(1);
    if (monitor) thread = CreateThread(&MonitorThreadProc, monitor);
    if (!thread) {
      g_monitorThreads.fetch_sub(1);
      delete monitor;
      FreeLibrary(module);
    }
  }
  hub->running = thread != nullptr;
  hub->watching = false;
  if (!thread) hub->watchers.clear();  // no monitoring
  // Pages on different apartment threads may start monitors at the same time.
  if (HANDLE previous = std::atomic_ref<HANDLE>(g_hMonitorThread).exchange(thread)) {
    CloseHandle(previous);
  }
  awaitInPlace();
}

DWORD OnDevChange(IOleClientSite* site, DevEventRecord* record) {
  const std::unique_ptr<DevEventRecord> owned(record);
  return CallDevChangeEvent(site, *owned);
}

DWORD CallDevChangeEvent(IOleClientSite* site, const DevEventRecord& record) {
  if (!site) return kDevChangeDelivered;
  try {
    // Each interface is released as soon as the next one is in hand.
    ComPtr<IServiceProvider> services =
        ComPtr<IOleClientSite>::Share(site).TryQuery<IServiceProvider>(IID_IServiceProvider);
    if (!services) return kNoServiceProvider;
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
    ComPtr<IHTMLDocument> document = documentDispatch.TryQuery<IHTMLDocument>(IID_IHTMLDocument);
    if (!document) return kNoScript;
    documentDispatch.Reset();
    ComPtr<IDispatch> script;
    if (!Obtained(document->get_Script(script.Put()), script)) return kNoScript;
    document.Reset();

    OLECHAR functionName[] = OLESTR("DevChangeEvent");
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
