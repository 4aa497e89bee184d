#include "thread_look.h"

#include <memory>
#include <new>

namespace varkel::sim {

namespace {

thread_local std::unique_ptr<ThreadLook> t_look;

}  // namespace

ThreadLook* CurrentThreadLook() {
  if (!t_look) t_look.reset(new (std::nothrow) ThreadLook);
  return t_look.get();
}

}  // namespace varkel::sim
