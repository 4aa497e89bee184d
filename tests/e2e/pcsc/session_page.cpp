#include "session_page.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace varkel::test {

SessionPage::SessionPage(const std::string& device, const fs::path& log,
                         const std::vector<std::string>& env) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the session. If it held a copy of its own
  // input's write end, closing toSession_ would never end that input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string program = (BinDir() / "varkel").string();
  std::vector<std::string> argv{program, "session", "--device", device};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** var = environ; *var; ++var) envText.emplace_back(*var);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // envText must not grow after this, as the pointers refer to its strings.
  for (std::string& var : envText) envp.push_back(var.data());
  envp.push_back(nullptr);
  const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls here; the session ends with the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(errors, 2);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(errors);
  close(in[0]);
  // With this copy left open, reading would not see the end of the output when the session exits.
  close(out[1]);
  toSession_ = in[1];
  fromSession_ = out[0];
  if (pid_ < 0) throw std::runtime_error("cannot start varkel session");
}

SessionPage::~SessionPage() {
  End();
}

int SessionPage::End() {
  if (pid_ <= 0) return status_;
  // The end of the input ends the session.
  close(toSession_);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pid_t ended = 0;
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  close(fromSession_);
  pid_ = -1;
  if (ended == 0 || ended < 0) return status_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string SessionPage::Call(const std::string& method, const boost::json::array& args,
                              std::chrono::milliseconds timeout) {
  const int64_t id = nextId_++;
  const std::string line =
      boost::json::serialize(boost::json::object{{"id", id}, {"method", method}, {"args", args}}) +
      "\n";
  // With SIGPIPE ignored in main, writing to an ended session returns -1 and becomes "no answer".
  if (write(toSession_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return "no answer";
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto message = Read(deadline)) {
    const auto* answerId = message->if_contains("id");
    // Skips events, which carry no matching id, and late answers: if call 3 timed out, its answer
    // may turn up while call 4 waits.
    if (!answerId || !answerId->is_int64() || answerId->as_int64() != id) continue;
    if (const auto* result = message->if_contains("result")) {
      return std::string(result->as_string());
    }
    return "error: " + std::string(message->at("error").at("name").as_string());
  }
  return "no answer";
}

std::optional<PageEvent> SessionPage::NextEvent(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Events queued by earlier calls come first, even with a timeout of zero. Answers read here are
  // dropped.
  while (events_.empty()) {
    if (!Read(deadline)) return std::nullopt;
  }
  PageEvent event = events_.front();
  events_.pop_front();
  return event;
}

// The next message of the session; page calls are queued on the way.
std::optional<boost::json::object> SessionPage::Read(
    std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Lines already buffered are handled before the deadline is checked. One read may bring half a
    // line or several, and the rest stays in pending_.
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      boost::system::error_code error;
      boost::json::value value = boost::json::parse(line, error);
      if (error || !value.is_object()) continue;
      boost::json::object& message = value.as_object();
      if (const auto* call = message.if_contains("call");
          call && call->is_string() && call->as_string() == "DevChangeEvent") {
        const auto& args = message.at("args").as_array();
        events_.push_back(
            {std::string(args.at(0).as_string()), std::string(args.at(1).as_string())});
      }
      // An event is returned as well as queued, which lets NextEvent look at its queue again.
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{fromSession_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = read(fromSession_, chunk, sizeof chunk);
    // End of output or a read error; an unfinished line is not delivered.
    if (got <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace varkel::test
