// Tells varkel.js in the page that this extension carries its messages.
Object.defineProperty(globalThis, Symbol.for("varkel.extension"), { value: true });
