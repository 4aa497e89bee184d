// varkel.mjs: varkel.js as an ES module, with the host that served it as the
// default host.
//   import Varkel from "http://127.0.0.1:47913/varkel.mjs";
import "./varkel.js";

const Varkel = globalThis.Varkel.withScriptUrl(import.meta.url);

export default Varkel;
export const {
  PROTOCOL, DEFAULT_PORT, METHODS, PAGE_FUNCTIONS, ABSENT_STRING, EMPTY, LANGUAGES,
  VarkelError, HostNotRunningError, LoopbackBlockedError, BlockedByPagePolicyError,
  OriginNotAllowedError,
  ProtocolMismatchError, HostBusyError, ConnectionClosedError, MessageTooLongError,
  TimeoutError, AbortedError, CallError, connect, describe, language, text,
} = Varkel;
