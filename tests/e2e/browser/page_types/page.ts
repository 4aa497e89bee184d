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
