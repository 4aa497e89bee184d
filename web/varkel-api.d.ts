// What varkel.js adds to the control's methods (varkel.d.ts, generated from
// the type library): the connection, typed arguments and the errors.

/** An argument with a type of its own: an absent string, or an empty variant. */
type VarkelTypedArgument = { readonly vt: "BSTR"; readonly value: null } | { readonly vt: "EMPTY" };
type VarkelArgument = string | number | boolean | null | undefined | VarkelTypedArgument;

interface VarkelMethodInfo {
  readonly name: keyof VarkelMethods;
  readonly dispid: number;
  readonly params: ReadonlyArray<readonly [name: string, type: "string" | "number"]>;
  /** Each result: the string (null: any other text), its outcome, and whether it is a success. */
  readonly results: ReadonlyArray<readonly [result: string | null, outcome: string, ok: boolean]>;
}

/** The languages of varkel.js's message catalogue. */
type VarkelLanguage = "en" | "zh-CN";

/** Varkel.connect's options; a URL string alone is { url }. */
interface VarkelConnectOptions {
  /** The host's WebSocket; given, the extension is not tried. */
  url?: string;
  /** How long the host has to greet the page, in ms (default 10000; 0: no limit). */
  timeoutMs?: number;
  /** How long a call may take, in ms, before it rejects with code TIMEOUT (default 30000; 0: no limit). */
  callTimeoutMs?: number;
  /** Gives up connecting, or closes the connection once made (code ABORTED). */
  signal?: AbortSignal;
  /** Make a lost connection again, with back-off (default false). */
  reconnect?: boolean | { firstDelayMs?: number; maxDelayMs?: number };
  /** The language of messages (a BCP 47 tag); default: the browser's. */
  lang?: string;
}

/** Options of one call (VarkelConnection.callWith). */
interface VarkelCallOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** What a result means (Varkel.describe). */
interface VarkelDescription<Outcome extends string = string> {
  readonly method: string;
  readonly result: string;
  /** A stable name: "PIN_WRONG"; "UNKNOWN" for a result the method does not give. */
  readonly outcome: Outcome | "UNKNOWN";
  /** Whether the method did what it was asked. */
  readonly ok: boolean;
  /** The outcome in words, in the language asked for. */
  readonly text: string;
}

/** Stable codes of varkel.js's errors. */
type VarkelErrorCode =
  | "HOST_NOT_RUNNING" | "LOOPBACK_BLOCKED" | "BLOCKED_BY_PAGE_POLICY" | "ORIGIN_NOT_ALLOWED" | "PROTOCOL_MISMATCH"
  | "HOST_BUSY" | "CONNECTION_CLOSED" | "MESSAGE_TOO_LONG" | "TIMEOUT" | "ABORTED"
  | "CALL_FAILED" | "BAD_ARGUMENT";

/** A message box of the control. */
interface VarkelNotice {
  caption: string;
  text: string;
}

type VarkelMethods = Omit<VarkelControl, keyof VarkelConnection>;

/** What a connection to varkel-host has besides the control's methods. */
interface VarkelConnection extends EventTarget {
  /** "open"; "reconnecting" while a connection made with reconnect is lost; "closed" for good. */
  readonly state: "open" | "reconnecting" | "closed";
  /** The device library the host runs, when it says: {name: "sim" | "pcsc" | its path}. */
  readonly device: { readonly name: string } | null;
  /** The language of this connection's messages. */
  readonly lang: VarkelLanguage;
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
  /** invoke with a time limit or an AbortSignal of its own. */
  callWith(options: VarkelCallOptions, method: string | number, ...args: VarkelArgument[]): Promise<string>;
  close(): Promise<VarkelError>;
  /** "disconnected" (event.error says why) and "reconnected", with reconnect. */
  addEventListener(type: "disconnected" | "reconnected",
                   listener: (event: Event & { readonly error?: VarkelError }) => void,
                   options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                   options?: boolean | AddEventListenerOptions): void;
}
interface VarkelControl extends VarkelConnection {}

declare class VarkelError extends Error {
  constructor(name: string, message: string, code?: string, fix?: string);
  /** A stable code (docs/web.md lists them); name is the error's class or HRESULT name. */
  readonly code: VarkelErrorCode | string;
  /** What the user can do about it, in words for the user. */
  readonly fix: string;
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
  readonly LANGUAGES: ReadonlyArray<VarkelLanguage>;
  readonly VarkelError: typeof VarkelError;
  /** Nothing answers at the host's address (code HOST_NOT_RUNNING). */
  readonly HostNotRunningError: new (url: string, why?: string | null, lang?: string) => VarkelError & {
    readonly url: string;
  };
  /** The browser does not let the page reach the host on loopback (code LOOPBACK_BLOCKED). */
  readonly LoopbackBlockedError: new (url: string, reason: VarkelLoopbackBlock, lang?: string) => VarkelError & {
    readonly url: string;
    readonly reason: VarkelLoopbackBlock;
  };
  /** The page's content security policy does not let it connect to the host (code BLOCKED_BY_PAGE_POLICY). */
  readonly BlockedByPagePolicyError: new (url: string, lang?: string) => VarkelError & {
    readonly url: string;
  };
  /** The host does not accept pages from this page's origin (code ORIGIN_NOT_ALLOWED). */
  readonly OriginNotAllowedError: new (origin: string, byExtension?: boolean, lang?: string) => VarkelError & {
    readonly origin: string;
    readonly byExtension: boolean;
  };
  readonly ProtocolMismatchError: new (hostProtocol: number | string, lang?: string) => VarkelError & {
    readonly hostProtocol: number | string;
  };
  /** The host has as many pages open as it takes (code HOST_BUSY). */
  readonly HostBusyError: new (reason?: string, lang?: string) => VarkelError;
  readonly ConnectionClosedError: new (closeCode: number, reason?: string, lang?: string) => VarkelError & {
    readonly closeCode: number;
  };
  /** A call longer than the host takes; it was not sent (code MESSAGE_TOO_LONG). */
  readonly MessageTooLongError: new (size: number, limit: number, lang?: string) => VarkelError & {
    readonly size: number;
    readonly limit: number;
  };
  /** No answer in time to a call, or to connecting (method null; code TIMEOUT). */
  readonly TimeoutError: new (method: string | null, timeoutMs: number, lang?: string) => VarkelError & {
    readonly method: string | null;
    readonly timeoutMs: number;
  };
  /** The page's AbortSignal fired (code ABORTED); cause is the signal's reason. */
  readonly AbortedError: new (method: string | null, cause?: unknown, lang?: string) => VarkelError & {
    readonly method: string | null;
    readonly cause: unknown;
  };
  readonly CallError: typeof VarkelCallError;
  /** What a method's result means. */
  describe<M extends keyof VarkelOutcomes>(method: M, result: string,
                                           options?: { lang?: string }): VarkelDescription<VarkelOutcomes[M]>;
  describe(method: string | number, result: string, options?: { lang?: string }): VarkelDescription;
  /** The catalogue's language for a tag, or for the browser's languages. */
  language(lang?: string): VarkelLanguage;
  /** A text of the message catalogue, {name} filled in from params. */
  text(id: string, params?: Record<string, string | number>, lang?: string): string;
  /** The script the default host is taken from; null: none, the default port. */
  readonly scriptUrl: string | null;
  /** The same API with the default host taken from another script's URL. */
  withScriptUrl(scriptUrl: string | null): VarkelStatic;
}

/** Why the browser stops the page: not https, its permission not yet given, or refused. */
type VarkelLoopbackBlock = "insecure-page" | "permission-prompt" | "permission-denied";
