// varkel.mjs, the ES module form of varkel.js: its default export is the
// Varkel object that varkel.js also sets on the page. Each named export is
// one of its members; exports.test.mjs checks that every one varkel.mjs
// exports is declared here.
/// <reference path="./varkel.d.ts" />

declare const Varkel: VarkelStatic;
export default Varkel;
export declare const PROTOCOL: VarkelStatic["PROTOCOL"];
export declare const DEFAULT_PORT: VarkelStatic["DEFAULT_PORT"];
export declare const METHODS: VarkelStatic["METHODS"];
export declare const PAGE_FUNCTIONS: VarkelStatic["PAGE_FUNCTIONS"];
export declare const ABSENT_STRING: VarkelStatic["ABSENT_STRING"];
export declare const EMPTY: VarkelStatic["EMPTY"];
export declare const LANGUAGES: VarkelStatic["LANGUAGES"];
export declare const VarkelError: VarkelStatic["VarkelError"];
export declare const HostNotRunningError: VarkelStatic["HostNotRunningError"];
export declare const LoopbackBlockedError: VarkelStatic["LoopbackBlockedError"];
export declare const BlockedByPagePolicyError: VarkelStatic["BlockedByPagePolicyError"];
export declare const OriginNotAllowedError: VarkelStatic["OriginNotAllowedError"];
export declare const ProtocolMismatchError: VarkelStatic["ProtocolMismatchError"];
export declare const HostBusyError: VarkelStatic["HostBusyError"];
export declare const ConnectionClosedError: VarkelStatic["ConnectionClosedError"];
export declare const MessageTooLongError: VarkelStatic["MessageTooLongError"];
export declare const TimeoutError: VarkelStatic["TimeoutError"];
export declare const AbortedError: VarkelStatic["AbortedError"];
export declare const CallError: VarkelStatic["CallError"];
export declare const connect: VarkelStatic["connect"];
export declare const describe: VarkelStatic["describe"];
export declare const language: VarkelStatic["language"];
export declare const text: VarkelStatic["text"];
