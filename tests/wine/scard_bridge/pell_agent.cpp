// Drives a device library loaded by path, as the module does (LoadLibrary and
// the bare export names), one command a line on stdin; answers "= result
// fields" a line, and a monitor thread's events "! reader code" a line. The
// monitor thread watches first, as the module's does, and "monitor" answers
// once the watch is in place.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/pell.h"

namespace {

std::mutex g_output;

// The lock keeps a monitor event from landing inside an answer, and endl flushes so that a reader
// on a pipe gets the line at once.
void Say(const std::string& line) {
  std::lock_guard lock(g_output);
  std::cout << line << std::endl;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// Takes the digits in pairs and drops an odd last one: "00A" gives the single byte 00. std::stoul
// throws if a pair does not start with a hex digit.
std::vector<uint8_t> Unhex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

struct Calls {
  decltype(&PellListReaders) list;
  decltype(&PellGetDevState) state;
  decltype(&PellConnectDev) connect;
  decltype(&PellDisconnectDev) disconnect;
  decltype(&PellTransmit) transmit;
  decltype(&PellGetATR) atr;
  decltype(&PellWaitForDevEvent) wait;
  decltype(&PellWatchDevEvents) watch;
};

// F is deduced from the field, so each export gets the type declared for it. A missing export
// leaves the slot null and returns false.
template <class F>
bool Bind(HMODULE library, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return *slot != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pell_agent DEVICE-LIBRARY\n");
    return 64;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  Calls calls{};
  if (!library || !Bind(library, "PellListReaders", &calls.list) ||
      !Bind(library, "PellGetDevState", &calls.state) ||
      !Bind(library, "PellConnectDev", &calls.connect) ||
      !Bind(library, "PellDisconnectDev", &calls.disconnect) ||
      !Bind(library, "PellTransmit", &calls.transmit) || !Bind(library, "PellGetATR", &calls.atr) ||
      !Bind(library, "PellWaitForDevEvent", &calls.wait) ||
      !Bind(library, "PellWatchDevEvents", &calls.watch)) {
    std::fprintf(stderr, "pell_agent: %s or one of its exports is missing\n", argv[1]);
    return 69;
  }
  Say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::ostringstream out;
    if (command == "list") {
      uint32_t size = 0, word = 0;
      uint32_t result = calls.list(nullptr, &size, &word);
      std::vector<char> names(size ? size : 1);
      if (result == 0) result = calls.list(names.data(), &size, &word);
      out << "= " << result << " ";
      for (const char* name = names.data(); result == 0 && *name; name += std::strlen(name) + 1)
        out << name << "|";
    } else if (command == "state") {
      uint32_t state = 0;
      uint32_t result = calls.state(rest.c_str(), &state);
      out << "= " << result << " " << state;
    } else if (command == "connect") {
      uint32_t card = 0;
      uint32_t result = calls.connect(rest.c_str(), &card);
      out << "= " << result << " " << card;
    } else if (command == "disconnect") {
      out << "= " << calls.disconnect(std::stoul(rest));
    } else if (command == "transmit") {
      std::istringstream words(rest);
      uint32_t card = 0;
      std::string hex;
      words >> card >> hex;
      std::vector<uint8_t> apdu = Unhex(hex);
      uint8_t answer[4096];
      uint32_t length = sizeof answer, sw = 0;
      uint32_t result = calls.transmit(card, apdu.data(), static_cast<uint32_t>(apdu.size()),
                                       answer, &length, &sw);
      out << "= " << result << " " << std::hex << sw << std::dec << " "
          << Hex(answer, result == 0 ? length : 0);
    } else if (command == "atr") {
      uint8_t atr[64];
      uint32_t length = sizeof atr;
      uint32_t result = calls.atr(std::stoul(rest), atr, &length);
      out << "= " << result << " " << Hex(atr, result == 0 ? length : 0);
    } else if (command == "monitor") {
      std::promise<uint32_t> watched;
      std::future<uint32_t> watch = watched.get_future();
      std::thread([&calls, watched = std::move(watched)]() mutable {
        watched.set_value(calls.watch());
        for (;;) {
          char name[200] = {};
          uint32_t capacity = sizeof name, code = 0;
          uint32_t result = calls.wait(name, &capacity, &code);
          std::ostringstream event;
          if (result == 0)
            event << "! " << name << "|" << code;
          else
            event << "! failed wait|" << result;
          Say(event.str());
        }
      }).detach();  // blocked in the library until the process ends
      out << "= " << watch.get();
    } else {
      out << "? " << command;
    }
    Say(out.str());
  }
  return 0;
}
