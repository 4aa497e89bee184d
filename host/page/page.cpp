/*
 * Runs each page on a detached thread that owns the control from creation to release. Open starts
 * the thread and blocks on a future until Embed has succeeded or failed; Post and Close then reach
 * the thread through the task queue of its Apartment. Page and thread share one State, whose mutex
 * guards taking and closing, while liveControl belongs to the page's thread. Since nobody joins
 * the threads, a process-wide count tells when the last has gone.
 */
#include "host/page/page.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "host/page/page_object_model.h"
#include "host/variant_json.h"
#include "platform/apartment.h"
#include "platform/com_ptr.h"

namespace varkel::host {

namespace {

std::mutex g_runningLock;
std::condition_variable g_runningChanged;
size_t g_running = 0;

// Counts a page thread from its start to its very end.
class RunningPage {
 public:
  RunningPage() {
    std::lock_guard lock(g_runningLock);
    ++g_running;
  }
  ~RunningPage() {
    std::lock_guard lock(g_runningLock);
    --g_running;
    g_runningChanged.notify_all();
  }
};

struct Opening {
  HRESULT hr = S_OK;
  std::string error;
};

}  // namespace

struct Page::State final : PageScript {
  State(ControlSource& c, PageEvents e) : controls(c), events(std::move(e)) {}

  void CallPageFunction(std::string_view name, boost::json::array args) override {
    if (events.pageFunction) events.pageFunction(name, std::move(args));
  }

  // On the page's thread: the control with its site, ready for script.
  Opening Embed(ComPtr<IDispatch>* control, ComPtr<IOleObject>* embedded,
                const std::shared_ptr<PageScriptLink>& link) {
    HRESULT hr = controls.CreateControl(control);
    if (FAILED(hr)) return {hr, "the control cannot be created"};
    hr = (*control)->QueryInterface(IID_IOleObject, embedded->PutVoid());
    if (FAILED(hr) || !*embedded) return {FAILED(hr) ? hr : E_NOINTERFACE, "not a control"};
    // The control asks for its site first (OLEMISC_SETCLIENTSITEFIRST).
    hr = (*embedded)->SetClientSite(MakeClientSite(link).Get());
    if (FAILED(hr)) return {hr, "the control refused its client site"};
    ComPtr<IPersistStreamInit> persist;
    // InitNew is optional: a control without IPersistStreamInit goes on to the next check, and the
    // call's result is not looked at.
    if (SUCCEEDED((*control)->QueryInterface(IID_IPersistStreamInit, persist.PutVoid())) &&
        persist) {
      persist->InitNew();
    }
    ComPtr<IObjectSafety> safety;
    hr = (*control)->QueryInterface(IID_IObjectSafety, safety.PutVoid());
    if (SUCCEEDED(hr) && safety) {
      hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                             INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    }
    // hr comes from the query or, if that gave an interface, from the options call; a query that
    // succeeds with a null pointer is reported as E_NOINTERFACE.
    if (FAILED(hr) || !safety) {
      return {FAILED(hr) ? hr : E_NOINTERFACE, "the control is not safe for scripting"};
    }
    return {};
  }

  void Run(std::promise<Opening> opened) {
    Apartment apartment;
    // Set before the control exists and cleared after its release, so boxes raised while it is
    // created or torn down reach the page too.
    NoticeBoard::RouteThreadTo(events.notice);
    auto link = std::make_shared<PageScriptLink>(this);
    ComPtr<IDispatch> control;
    ComPtr<IOleObject> embedded;
    Opening opening = Embed(&control, &embedded, link);
    const bool ok = SUCCEEDED(opening.hr);
    if (ok) {
      liveControl = control.Get();
      std::lock_guard lock(mutex);
      // Set before the promise is fulfilled, so a Post made right after Open returns finds the
      // apartment.
      taking = &apartment;
    }
    opened.set_value(std::move(opening));
    if (ok) apartment.Run();
    {
      std::lock_guard lock(mutex);
      // The apartment is a local of Run; clearing the pointer under the lock keeps Post and Close
      // from touching it once it is gone.
      taking = nullptr;
    }
    // As a browser does when the page goes: the site first, then the control.
    if (embedded) embedded->SetClientSite(nullptr);
    link->Detach();
    liveControl = nullptr;
    embedded.Reset();
    control.Reset();
    NoticeBoard::RouteThreadTo({});
  }

  ControlSource& controls;
  const PageEvents events;
  IDispatch* liveControl = nullptr;  // on the page's thread only

  std::mutex mutex;
  Apartment* taking = nullptr;  // the page's apartment, while it takes tasks
  bool closing = false;
};

std::unique_ptr<Page> Page::Open(ControlSource& controls, PageEvents events, HRESULT* hr,
                                 std::string* error) {
  auto state = std::make_shared<State>(controls, std::move(events));
  std::promise<Opening> opened;
  auto result = opened.get_future();
  try {
    std::thread([state, opened = std::move(opened)]() mutable {
      RunningPage running;
      state->Run(std::move(opened));
      // Drops the thread's share of State before running is destroyed, so a count of zero means no
      // page thread still holds one.
      state.reset();
    }).detach();
  } catch (const std::system_error&) {
    *hr = E_OUTOFMEMORY;
    *error = "no thread for the page";
    return nullptr;
  }
  Opening opening = result.get();
  if (FAILED(opening.hr)) {
    *hr = opening.hr;
    *error = std::move(opening.error);
    return nullptr;
  }
  return std::unique_ptr<Page>(new Page(std::move(state)));
}

Page::~Page() {
  Close();
}

bool Page::Post(std::function<void(IDispatch* control)> task) {
  std::lock_guard lock(state_->mutex);
  if (!state_->taking || state_->closing) return false;
  // A raw pointer is enough: tasks run inside Run, and the thread holds its share of State until
  // Run has returned.
  State* state = state_.get();
  return state_->taking->Post([state, task = std::move(task)] { task(state->liveControl); });
}

void Page::Close() {
  std::lock_guard lock(state_->mutex);
  if (!state_->taking || state_->closing) return;
  state_->closing = true;
  Apartment* apartment = state_->taking;
  // Quit goes in as a task, behind those already queued, and closing stops later ones; only if the
  // queue refuses it is Quit called directly.
  if (!apartment->Post([apartment] { apartment->Quit(); })) apartment->Quit();
}

size_t Page::Running() {
  std::lock_guard lock(g_runningLock);
  return g_running;
}

bool Page::WaitUntilNoneRunning(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_runningLock);
  return g_runningChanged.wait_for(lock, timeout, [] { return g_running == 0; });
}

}  // namespace varkel::host
