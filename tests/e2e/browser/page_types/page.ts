// A page written against web/varkel.d.ts, type-checked with tsc: what the
// protocol takes compiles, and each line marked @ts-expect-error must not.
async function usesTheControl(): Promise<string[]> {
  const key = await Varkel.connect();
  const results = [
    await key.OrvSHA1("abc", 3),
    await key.OrvSHA1(Varkel.ABSENT_STRING, 1),
    await key.StartMonitor(""),
    await key.GetDevState(0),
    await key.GetDevState("0"),
    await key.ChangeUserPin(0, "1234", "4321"),
  ];
  // null is VT_NULL, a type mismatch for every string parameter.
  // @ts-expect-error
  await key.OrvSHA1(null, 3);
  // @ts-expect-error
  await key.VerifyUserPin(0, null);
  // @ts-expect-error
  await key.UnLockUserPin("12345678", null);
  // @ts-expect-error
  await key.GetDevState(null);
  return results;
}

// The actions a page's DevChangeEvent is called with: "" for any other event.
type Action = Parameters<NonNullable<Window["DevChangeEvent"]>>[0];
const actions: Action[] = ["insert", "remove", ""];
// @ts-expect-error
const unknownAction: Action = "other";

window.DevChangeEvent = (action, readerName) => {
  console.log(actions.indexOf(action), readerName.length, unknownAction);
};
void usesTheControl();

// Results typed as their strings, outcomes named, connections that come back.
async function readsWhatResultsMean(): Promise<string> {
  const stop = new AbortController();
  const key = await Varkel.connect({ reconnect: true, callTimeoutMs: 60000, signal: stop.signal });
  key.addEventListener("disconnected", (event) => console.log(event.error?.code));
  const present = await key.GetDevState("");
  // @ts-expect-error: GetDevState answers "1", "0" or "FALSE"
  if (present === "2") return "never";
  const outcome: "KEY_PRESENT" | "NO_KEY" | "FAILED" | "UNKNOWN" =
      Varkel.describe("GetDevState", present).outcome;
  const late = await key.callWith({ timeoutMs: 5000 }, "OrvSHA1", "abc", 3);
  // @ts-expect-error: reconnect is a flag or its delays
  await Varkel.connect({ reconnect: "yes" });
  try {
    await key.OpenDevice(0);
  } catch (error) {
    if (error instanceof Varkel.VarkelError && error.code === "TIMEOUT") return error.fix;
  }
  return `${outcome} ${late} ${key.state} ${key.device?.name ?? "unknown"}`;
}
void readsWhatResultsMean();
