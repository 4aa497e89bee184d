// What a user's login page does with the package: connect, call, handle the
// key's comings and goings and the errors, all type-checked.
import Varkel, { CallError, MessageTooLongError, OriginNotAllowedError, connect } from "varkel";

const state = document.getElementById("state")!;

window.DevChangeEvent = (action, readerName) => {
  state.textContent = `${action} ${readerName}`;
};

async function logIn(pin: string): Promise<string> {
  const key: VarkelControl = await connect({ callTimeoutMs: 60000, reconnect: true });
  const how: "extension" | "websocket" = key.transport;
  state.textContent = `Connected through ${how} (protocol ${key.protocol})`;
  await key.StartMonitor("");
  const opened = await key.OpenDevice(0);
  if (!Varkel.describe("OpenDevice", opened).ok) throw new Error("no key");
  // The handle is hex text.
  const handle = Number.parseInt(opened, 16);
  const verified = await key.VerifyUserPin(handle, pin);
  const outcome: "PIN_ACCEPTED" | "PIN_WRONG" | "PIN_BLOCKED" | "FAILED" | "UNKNOWN" =
      Varkel.describe("VerifyUserPin", verified).outcome;
  // @ts-expect-error: VerifyUserPin gives no such string
  if (verified === "OK") throw new Error(outcome);
  if (verified !== "1") throw new Error(outcome);
  const user = await key.GetUserName(handle);
  // @ts-expect-error: OpenDevice takes the device's number
  await key.OpenDevice("first");
  // @ts-expect-error: the control has no such method
  await key.Login(pin);
  await key.invoke("OrvSHA1", Varkel.ABSENT_STRING, 0);
  await key.close();
  return user;
}

logIn("1234").catch((error: unknown) => {
  if (error instanceof CallError) state.textContent = `${error.name} (${error.hresult})`;
  else if (error instanceof Varkel.VarkelError && error.extensionError) {
    state.textContent = `${error.message}; the extension: ${error.extensionError.message}`;
  } else if (error instanceof OriginNotAllowedError) state.textContent = error.message;
  else if (error instanceof MessageTooLongError) state.textContent = `${error.code}: ${error.size}`;
  else state.textContent = String(error);
});

export const methods: readonly string[] = Varkel.METHODS.map((m) => `${m.name}#${m.dispid}`);
