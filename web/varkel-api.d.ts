// What varkel.js adds to the control's methods (varkel.d.ts, generated from
// the type library): the connection, typed arguments and the errors.

/** An argument with a type of its own: an absent string, or an empty variant. */
type VarkelTypedArgument = { readonly vt: "BSTR"; readonly value: null } | { readonly vt: "EMPTY" };
type VarkelArgument = string | number | boolean | null | undefined | VarkelTypedArgument;

interface VarkelMethodInfo {
  readonly name: keyof VarkelMethods;
  readonly dispid: number;
  readonly params: ReadonlyArray<readonly [name: string, type: "string" | "number"]>;
}

/** A message box of the control. */
interface VarkelNotice {
  caption: string;
  text: string;
}

type VarkelMethods = Omit<VarkelControl, keyof VarkelConnection>;

/** What a connection to varkel-host has besides the control's methods. */
interface VarkelConnection {
  /** What carries the messages: the browser extension, or the loopback WebSocket. */
  readonly transport: "extension" | "websocket";
  /** Why the browser's extension did not take the page, when the WebSocket does instead. */
  readonly extensionError?: VarkelError;
  readonly protocol: number;
  readonly hostVersion: string;
  /** The longest call the host takes, in UTF-8 bytes; longer ones reject with MessageTooLong. */
  readonly maxMessageBytes: number;
  /** Message boxes of the control so far. */
  readonly notices: VarkelNotice[];
  onnotice: ((notice: VarkelNotice) => void) | null;
  /** Resolves with the reason once the connection has closed. */
  readonly closed: Promise<VarkelError>;
  /** Calls a method by name, or by dispatch identifier. */
  invoke(method: string | number, ...args: VarkelArgument[]): Promise<string>;
  close(): Promise<VarkelError>;
}
interface VarkelControl extends VarkelConnection {}

declare class VarkelError extends Error {
  /** When the extension could not take the page either: why not. */
  extensionError?: VarkelError;
}
/** A failed call: name is the HRESULT's name ("DISP_E_BADPARAMCOUNT"). */
declare class VarkelCallError extends VarkelError {
  readonly hresult: number;
}

interface VarkelStatic {
  readonly PROTOCOL: number;
  readonly DEFAULT_PORT: number;
  readonly METHODS: ReadonlyArray<VarkelMethodInfo>;
  readonly PAGE_FUNCTIONS: ReadonlyArray<string>;
  readonly ABSENT_STRING: VarkelTypedArgument;
  readonly EMPTY: VarkelTypedArgument;
  readonly VarkelError: typeof VarkelError;
  /** Nothing answers at the host's address. */
  readonly HostNotRunningError: new (url: string, why?: string) => VarkelError & {
    readonly url: string;
  };
  /** The host does not accept pages from this page's origin. */
  readonly OriginNotAllowedError: new (origin: string, byExtension?: boolean) => VarkelError & {
    readonly origin: string;
  };
  readonly ProtocolMismatchError: new (hostProtocol: number | string) => VarkelError & {
    readonly hostProtocol: number | string;
  };
  /** The host has as many pages open as it takes. */
  readonly HostBusyError: new (reason?: string) => VarkelError;
  readonly ConnectionClosedError: new (code: number, reason?: string) => VarkelError & {
    readonly code: number;
  };
  /** A call longer than the host takes; it was not sent. */
  readonly MessageTooLongError: new (size: number, limit: number) => VarkelError & {
    readonly size: number;
    readonly limit: number;
  };
  readonly CallError: typeof VarkelCallError;
  /** The script the default host is taken from; null: none, the default port. */
  readonly scriptUrl: string | null;
  /** The same API with the default host taken from another script's URL. */
  withScriptUrl(scriptUrl: string | null): VarkelStatic;
}
