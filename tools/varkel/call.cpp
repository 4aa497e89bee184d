// varkel call: one control, one method call, the result string on stdout.
#include <boost/json.hpp>
#include <iostream>

#include "command.h"
#include "control/identifiers.h"
#include "host/module_client.h"
#include "host/variant_json.h"
#if !defined(_WIN32)
#include "host_page.h"  // a running varkel-host is a Linux one
#endif

namespace varkel::cli {

namespace {

struct CallOptions {
  std::string module;
  std::string progId;
  std::string device;
  std::string host;
  std::string method;
  std::vector<std::string> args;
};

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "error: " << message << "\n";
  throw CLI::RuntimeError(2);
}

// A JSON value, or a plain word taken as a string.
boost::json::value ParseArgument(const std::string& word) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(word, ec);
  return ec ? boost::json::value(word) : v;
}

host::MethodName ParseMethod(const std::string& word) {
  if (word.starts_with('#')) {
    try {
      size_t used = 0;
      const int id = std::stoi(word.substr(1), &used);
      if (used == word.size() - 1) return id;
    } catch (const std::exception&) {
    }
    Fail("bad dispatch identifier " + word);
  }
  return host::FromUtf8(word);
}

#if !defined(_WIN32)
// As a page of a running host: the call goes the way a page's does.
void RunThroughHost(const CallOptions& o) {
  std::string error;
  auto page = HostPage::Connect(o.host, &error);
  if (!page) Fail(error);
  boost::json::array args;
  for (const auto& word : o.args) args.push_back(ParseArgument(word));
  auto answer = page->Call(o.method, args, &error);
  if (!answer) Fail(error);
  if (const auto* result = answer->if_contains("result")) {
    std::cout << (result->is_string() ? std::string(result->as_string()) : serialize(*result))
              << "\n";
    return;
  }
  std::cerr << "error: " << serialize(answer->contains("error") ? answer->at("error") : *answer)
            << "\n";
  throw CLI::RuntimeError(2);
}
#endif

void Run(const CallOptions& o) {
#if !defined(_WIN32)
  if (!o.host.empty()) return RunThroughHost(o);
#endif
  std::string error;
  if (!o.device.empty() && !host::SelectDevice(o.device, &error)) Fail(error);
  std::unique_ptr<host::ControlModule> module;
  ComPtr<IDispatch> control;
  const std::string progId =
      o.progId.empty() && o.module.empty() ? host::DefaultProgId() : o.progId;
  if (!progId.empty()) {
    if (FAILED(host::CreateControlByProgId(progId, &control, &error))) Fail(error);
  } else if (!(module = host::ControlModule::Load(
                   o.module.empty() ? host::DefaultModulePath() : o.module, &error))) {
    Fail(error);
  } else if (HRESULT hr = module->CreateControl(CLSID_Varkel, &control); FAILED(hr)) {
    const char* name = host::HResultName(hr);
    Fail(std::string("cannot create the control: ") + (name ? name : "") + " (" +
         host::HResultText(hr) + ")");
  }
  std::vector<Variant> holders(o.args.size());
  std::vector<VARIANT> args;
  for (size_t i = 0; i < o.args.size(); ++i) {
    if (!host::JsonToVariant(ParseArgument(o.args[i]), &holders[i], &error)) {
      Fail("argument " + std::to_string(i + 1) + ": " + error);
    }
    args.push_back(holders[i]);
  }
  const host::CallOutcome out = host::CallMethod(control.Get(), ParseMethod(o.method), args);
  if (FAILED(out.hr)) {
    const char* name = host::HResultName(out.hr);
    std::cerr << "error: " << (name ? name : "HRESULT") << " (" << host::HResultText(out.hr) << ")";
    if (!out.message.empty()) std::cerr << ": " << host::ToUtf8(out.message);
    std::cerr << "\n";
    throw CLI::RuntimeError(2);
  }
  std::cout << host::ToUtf8(out.result) << "\n";
}

void AddCallCommand(CLI::App& app) {
  auto options = std::make_shared<CallOptions>();
  CLI::App* call = app.add_subcommand("call", "Make one control and call one method");
  auto* module =
      call->add_option("--module", options->module,
                       "Control module (default: libvarkel.so here; on Windows the control "
                       "registered as VARKEL.VarkelCtrl.1)");
  call->add_option("--progid", options->progId,
                   "Create the control by program identifier through the registry "
                   "(VARKEL.VarkelCtrl.1 once registered)")
      ->excludes(module);
  [[maybe_unused]] auto* device =
      call->add_option("--device", options->device, "Device library: sim, pcsc or a path");
#if !defined(_WIN32)
  call->add_option("--host", options->host,
                   "Call as a page of the varkel-host at this address (127.0.0.1:47913)")
      ->excludes(module)
      ->excludes(device);
#endif
  call->add_option("method", options->method, "METHOD: a name or #DISPID")->required();
  // Everything after the method is its arguments, also words that start with '-'.
  call->prefix_command();
  call->footer("Each ARG after METHOD is a JSON value; a word that is not JSON is a string.");
  call->callback([call, options] {
    options->args = call->remaining();
    Run(*options);
  });
}

const bool registered = RegisterCommand(&AddCallCommand);

}  // namespace

}  // namespace varkel::cli
