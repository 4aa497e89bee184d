#include "thread_look.h"

#include <new>

namespace varkel::sim {

namespace {

// Plain data (thread_look.h says why).
thread_local ThreadLook* t_look = nullptr;

}  // namespace

ThreadLook* CurrentThreadLook() {
  if (!t_look) t_look = new (std::nothrow) ThreadLook;
  return t_look;
}

void ForgetThreadLook() {
  delete t_look;
  t_look = nullptr;
}

}  // namespace varkel::sim
