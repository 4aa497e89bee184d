/*
 * Asks the PC/SC client library for a context and, if that fails, works out why from three facts:
 * whether the socket exists, whether the daemon's binary is installed and whether its process
 * runs. These select a description and a shell command that may repair it.
 */
#include "pcscd_probe.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <winscard.h>

#include <cstdlib>
#include <fstream>

namespace varkel::cli {

namespace {

// Compares whole names against /proc/<pid>/comm, which the kernel cuts to 15 characters, so a
// longer name would never match. Entries without a comm file fail to open and are skipped.
bool ProcessRuns(const std::string& name) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
    std::string command;
    if (comm && std::getline(comm, command) && command == name) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

PcscdState ProbePcscd() {
  SCARDCONTEXT context;
  const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (rv == SCARD_S_SUCCESS) {
    SCardReleaseContext(context);
    return {true, {}, {}};
  }
  // The client library takes the socket's path from here too.
  const char* setting = std::getenv("PCSCLITE_CSOCK_NAME");
  const std::string socket = setting && *setting ? setting : "/run/pcscd/pcscd.comm";
  struct stat info {};
  const bool socketThere = stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  const bool installed = access("/usr/sbin/pcscd", X_OK) == 0;
  const bool running = ProcessRuns("pcscd");
  PcscdState state;
  state.text = std::string("not reachable (") + pcsc_stringify_error(rv) + "): pcscd is ";
  // Tested first, so a socket file left behind without a daemon still reports "not installed".
  if (!installed && !running) {
    state.text += "not installed";
    state.fix = "sudo apt-get install pcscd";
  } else if (!running && !socketThere) {
    state.text += "installed but not running, and its socket " + socket + " is missing";
    state.fix = "sudo systemctl enable --now pcscd.socket";
  } else if (running && !socketThere) {
    state.text += "running, but its socket " + socket + " is missing";
    state.fix = "sudo systemctl restart pcscd";
  } else {
    // Here the socket exists, whether or not the process runs, so the fix restarts both units.
    state.text += std::string(running ? "running" : "not running") + " and its socket " + socket +
                  " is there, but it does not answer";
    state.fix = "sudo systemctl restart pcscd.socket pcscd";
  }
  return state;
}

}  // namespace varkel::cli
