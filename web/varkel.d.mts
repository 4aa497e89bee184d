// varkel.mjs, the ES module form of varkel.js: its default export is the
// Varkel object that varkel.js also sets on the page.
/// <reference path="./varkel.d.ts" />

declare const Varkel: VarkelStatic;
export default Varkel;
export declare const PROTOCOL: VarkelStatic["PROTOCOL"];
export declare const DEFAULT_PORT: VarkelStatic["DEFAULT_PORT"];
export declare const METHODS: VarkelStatic["METHODS"];
export declare const PAGE_FUNCTIONS: VarkelStatic["PAGE_FUNCTIONS"];
export declare const ABSENT_STRING: VarkelStatic["ABSENT_STRING"];
export declare const EMPTY: VarkelStatic["EMPTY"];
export declare const VarkelError: VarkelStatic["VarkelError"];
export declare const HostNotRunningError: VarkelStatic["HostNotRunningError"];
export declare const OriginNotAllowedError: VarkelStatic["OriginNotAllowedError"];
export declare const ProtocolMismatchError: VarkelStatic["ProtocolMismatchError"];
export declare const HostBusyError: VarkelStatic["HostBusyError"];
export declare const ConnectionClosedError: VarkelStatic["ConnectionClosedError"];
export declare const CallError: VarkelStatic["CallError"];
export declare const connect: VarkelStatic["connect"];
