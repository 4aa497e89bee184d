// A page's apartment thread with controls embedded on it, and the process
// counts that tell whether monitor threads are gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "control/varkel_ctrl.h"
#include "platform/apartment.h"
#include "support/await.h"

namespace varkel::test {

constexpr std::chrono::seconds kPatience{20};

class PageThread {
 public:
  PageThread() {
    std::promise<Apartment*> started;
    auto ready = started.get_future();
    thread_ = std::thread([&started] {
      Apartment apartment;
      started.set_value(&apartment);
      apartment.Run();
    });
    apartment_ = ready.get();
  }
  // Quit from the page's own thread: the apartment goes as soon as Run returns.
  ~PageThread() {
    Apartment* apartment = apartment_;
    apartment->Post([apartment] { apartment->Quit(); });
    thread_.join();
  }
  PageThread(const PageThread&) = delete;
  PageThread& operator=(const PageThread&) = delete;

  // Runs work on the page's thread, after everything posted before it.
  template <class F>
  auto Run(F work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto done = task.get_future();
    if (!apartment_->Post([&task] { task(); })) std::abort();
    // A page thread that hangs leaves nothing sound to go on with.
    if (done.wait_for(kPatience) != std::future_status::ready) std::abort();
    return done.get();
  }

 private:
  std::thread thread_;
  Apartment* apartment_ = nullptr;
};

// Made on the page's thread; with a site, it has a window.
inline CVarkelCtrl* CreateControl(IOleClientSite* site) {
  void* object = nullptr;
  if (FAILED(CVarkelCtrl::CreateInstance(nullptr, IID_IOleObject, &object))) return nullptr;
  auto* control = static_cast<CVarkelCtrl*>(static_cast<IOleObject*>(object));
  if (site) control->SetClientSite(site);
  return control;
}

// As a page does when it goes: the site is taken away, then the control released.
inline void DestroyControl(CVarkelCtrl* control) {
  control->SetClientSite(nullptr);
  control->Release();
}

inline int CountEntries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
inline int ThreadCount() {
  return CountEntries("/proc/self/task");
}
inline int OpenFileCount() {
  return CountEntries("/proc/self/fd");
}

inline bool AwaitThreadCount(int count) {
  return Await([count] { return ThreadCount() == count; });
}

}  // namespace varkel::test
