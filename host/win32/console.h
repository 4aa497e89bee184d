// varkel-host.exe is a program of the windows subsystem, so that logon
// opens no console window for it. Started from a console (cmd, a script),
// it writes there all the same: its standard streams are the parent's
// console unless they were redirected.
#pragma once

namespace varkel::host {

void UseParentConsole();

}  // namespace varkel::host
