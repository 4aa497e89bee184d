// The insertion monitor: one monitor thread waits in the device library for
// keys coming and going, for every control that monitors, and posts each
// event to those controls' windows; each control's thread then calls the
// page's own DevChangeEvent function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/window_link.h"
#include "platform/apartment.h"
#include "platform/com.h"

namespace varkel {

// WM_USER + 0x132: a monitor thread's event record for the control's window.
constexpr UINT WM_DEVCHANGE = 0x532;

// Size of the reader-name area handed to PellWaitForDevEvent.
constexpr uint32_t READER_NAME_CAPACITY = 200;

// One event on its way from a monitor thread to the control's thread.
struct DevEventRecord {
  char szReaderName[64];  // NUL-terminated: at most 63 bytes of name
  char szAction[32];      // "insert", "remove", or empty for any other event
};
static_assert(sizeof(DevEventRecord) == 96);
static_assert(offsetof(DevEventRecord, szReaderName) == 0);
static_assert(offsetof(DevEventRecord, szAction) == 64);

// Codes of OnDevChange.
enum DevChangeCode : DWORD {
  kDevChangeDelivered = 0,  // also: no client site, or an exception was caught
  kNoServiceProvider = 1,
  kNoTopLevelBrowser = 2,
  kNoWebBrowser = 3,
  kNoDocument = 4,
  kNoScript = 5,
  kNoPageFunction = 6,
  kPageFunctionFailed = 7,
};

// Scripted method: the control behind link gets every event once more from
// now on, when the device library can wait for events. strReserved is not
// read.
OleString StartMonitor(std::shared_ptr<WindowLink> link, BSTR strReserved);

// Adds a delivery of every event to the window behind link, and starts the
// monitor thread unless it is already running. Returns once that thread's
// place in the device library's events is taken (at once, if it was).
void StartMonitorThread(std::shared_ptr<WindowLink> link);

// WM_DEVCHANGE on the control's thread: calls the page's function through
// the control's client site (null for none) and frees the record, on every path.
DWORD OnDevChange(IOleClientSite* site, DevEventRecord* record);
// The walk from a client site (null for none) to the page's function.
DWORD CallDevChangeEvent(IOleClientSite* site, const DevEventRecord& record);

// For the control's window: frees the record of a WM_DEVCHANGE that was
// queued but never delivered.
void DiscardDevChange(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace varkel
