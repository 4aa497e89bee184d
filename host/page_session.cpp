/*
 * Connects a transport to one Page: it parses incoming messages, queues each call for the page's
 * thread and sends the answer from there. The Shared block is held by the session and by each
 * queued task, so a task can finish after the session is gone. Open must succeed before Receive
 * can queue calls. The in-flight counters let the transport ask AtCallLimit before it reads more,
 * and callFinished tells it when to ask again.
 */
#include "host/page_session.h"

#include <atomic>

#include "host/page/page.h"
#include "host/variant_json.h"
#include "host/wipe.h"
#include "platform/com_ptr.h"

namespace varkel::host {

namespace json = boost::json;

// What the page's thread and the transport both hold.
struct PageSession::Shared {
  Send send;
  CallFinished callFinished;
  // Raised by Receive and lowered on the page's thread, hence atomic.
  std::atomic<size_t> inFlight{0};
  std::atomic<size_t> inFlightBytes{0};
  std::atomic<bool> dropping{false};
  uint64_t seq = 0;  // on the page's thread
  std::unique_ptr<Page> page;
};

namespace {

// A call on its way to the page's thread; its arguments may be a PIN.
struct PendingCall {
  MethodCall call;
  ~PendingCall() { Wipe(call.args); }
};

// The arguments as the control gets them, wiped when the call is over.
struct ArgumentVariants {
  explicit ArgumentVariants(size_t count) : holders(count) {}
  // Wiping in the destructor also covers RunCall's early return and exceptions.
  ~ArgumentVariants() {
    for (auto& v : holders) Wipe(v);
  }
  std::vector<Variant> holders;
};

// What a failed dispatch means, for the page's developer.
std::string Explain(HRESULT hr) {
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
      return "the control has no method of that name";
    case DISP_E_MEMBERNOTFOUND:
      return "the control has no method with that dispatch identifier";
    case DISP_E_BADPARAMCOUNT:
      return "wrong number of arguments";
    case DISP_E_TYPEMISMATCH:
      return "an argument cannot be converted to the method's type";
    case DISP_E_OVERFLOW:
      return "an argument does not fit in 32 bits";
    default:
      return "";
  }
}

// Runs one call on the page's thread and answers it.
void RunCall(IDispatch* control, const MethodCall& call, const PageSession::Send& send) {
  ArgumentVariants converted(call.args.size());
  auto& holders = converted.holders;
  std::vector<VARIANT> args;
  args.reserve(call.args.size());
  for (size_t i = 0; i < call.args.size(); ++i) {
    std::string error;
    if (!JsonToVariant(call.args[i], &holders[i], &error)) {
      // The message counts from 1: a bad call.args[1] is reported as "argument 2", and the method
      // is not called.
      send(ErrorMessage(call.id, DISP_E_BADVARTYPE,
                        "argument " + std::to_string(i + 1) + ": " + error));
      return;
    }
    // A copy without ownership: holders keeps the strings and outlives the call.
    args.push_back(holders[i]);
  }
  const CallOutcome outcome = CallMethod(control, call.method, args);
  if (FAILED(outcome.hr)) {
    send(ErrorMessage(call.id, outcome.hr,
                      outcome.message.empty() ? Explain(outcome.hr) : ToUtf8(outcome.message)));
  } else {
    send(ResultMessage(call.id, outcome.result));
  }
}

}  // namespace

PageSession::PageSession(PageHost& host, Send send, CallFinished callFinished)
    : host_(host), shared_(std::make_shared<Shared>()) {
  shared_->send = std::move(send);
  shared_->callFinished = std::move(callFinished);
}

PageSession::~PageSession() {
  Close(Pending::kDrop);
}

bool PageSession::Open() {
  // Shared owns the page, so events that held Shared strongly could keep both alive for good.
  std::weak_ptr<Shared> weak = shared_;
  PageEvents events;
  events.pageFunction = [weak](std::string_view name, json::array args) {
    if (auto shared = weak.lock(); shared && !shared->dropping) {
      shared->send(PageCallMessage(name, ++shared->seq, std::move(args)));
    }
  };
  events.notice = [weak](const Notice& notice) {
    if (auto shared = weak.lock()) shared->send(NoticeMessage(notice));
  };
  HRESULT hr = S_OK;
  std::string error;
  shared_->page = Page::Open(host_.controls, events, &hr, &error);
  if (!shared_->page) {
    shared_->send(ErrorMessage(nullptr, hr, error));
    return false;
  }
  shared_->send(HelloMessage(host_.limits, host_.device));
  // Subscribe delivers the kept notices at once, so it comes after the hello message.
  noticeTicket_ = host_.notices.Subscribe(events.notice);
  return true;
}

void PageSession::Receive(std::string_view message) {
  auto pending = std::make_shared<PendingCall>();
  json::value id;
  std::string error;
  if (!ParseMethodCall(message, &pending->call, &id, &error)) {
    shared_->send(ProtocolErrorMessage(id, error));
    return;
  }
  if (!shared_->page) {
    shared_->send(ErrorMessage(id, E_UNEXPECTED, "the page is not open"));
    return;
  }
  const size_t bytes = message.size();
  // Counted before Post, as the task may run and subtract before Post returns; counted later, the
  // unsigned totals could wrap below zero.
  ++shared_->inFlight;
  shared_->inFlightBytes += bytes;
  std::shared_ptr<Shared> shared = shared_;
  const bool queued = shared_->page->Post([shared, pending, bytes](IDispatch* control) {
    // A dropped call gets no answer but still reaches the counters and callFinished below.
    if (!shared->dropping) {
      try {
        RunCall(control, pending->call, shared->send);
      } catch (const std::bad_alloc&) {
        shared->send(ErrorMessage(pending->call.id, E_OUTOFMEMORY, "out of memory"));
      } catch (const std::exception& e) {
        shared->send(ErrorMessage(pending->call.id, E_UNEXPECTED, e.what()));
      }
    }
    // The call's text is gone before the transport may read more.
    pending->call.args.clear();
    shared->inFlightBytes -= bytes;
    --shared->inFlight;
    // Comes after the counters, so AtCallLimit asked from here already sees the freed room.
    if (shared->callFinished) shared->callFinished();
  });
  if (!queued) {
    // The task will not run, so its share is taken back here.
    shared_->inFlightBytes -= bytes;
    --shared_->inFlight;
    shared_->send(ErrorMessage(id, E_UNEXPECTED, "the page is closing"));
  }
}

void PageSession::Refuse(std::string_view why, std::string_view start) {
  shared_->send(ProtocolErrorMessage(IdToAnswer(start), why));
}

bool PageSession::AtCallLimit() const {
  // Receive does not check this; the caller must. With a limit of 8 calls it is true from the
  // eighth unfinished one. The bytes of all waiting calls together are held to the size of one
  // largest message.
  return shared_->inFlight >= host_.limits.maxCallsInFlight ||
         shared_->inFlightBytes >= host_.limits.maxMessageBytes;
}

bool PageSession::RunOnPage(std::function<void()> task) {
  return shared_->page && shared_->page->Post([task = std::move(task)](IDispatch*) { task(); });
}

void PageSession::Close(Pending pending) {
  // Tickets start at 1, so 0 means none, and a second Close, such as the destructor's, skips this.
  if (noticeTicket_) host_.notices.Unsubscribe(std::exchange(noticeTicket_, 0));
  // Set before the page closes, so that calls still queued are skipped; one already running
  // finishes and answers.
  if (pending == Pending::kDrop) shared_->dropping = true;
  if (shared_->page) shared_->page->Close();
}

}  // namespace varkel::host
