// Reading the desktop app's saved states in the page: the plug-in's own reader
// (processor/StateBlock.cpp), compiled into the engine's module, so that a state file gives
// the page exactly the 24 values it gives the app. tests/data/state-cases.tsv holds both to
// the bit.
//
// readState(bytes, current, exports): the values after loading `bytes` over `current` (in the
// parameter table's order), or a NotAState error when the bytes are not a saved state of
// Tarnovelle (then nothing changes). `exports` are an instance's of tarnovelle.wasm.

export class NotAState extends Error {
    constructor() {
        super("this file is not a saved state of Tarnovelle");
    }
}

export function readState(bytes, current, exports) {
    const at = exports.tarnovelle_state_buffer(bytes.length);
    if (at === 0 && bytes.length > 0)
        throw new NotAState(); // more than the module takes
    // Views are made after each call: the module's memory may have grown and moved.
    new Uint8Array(exports.memory.buffer, at, bytes.length).set(bytes);
    new Float32Array(exports.memory.buffer, exports.tarnovelle_state_values(), current.length).set(current);
    if (!exports.tarnovelle_read_state())
        throw new NotAState();
    return Array.from(new Float32Array(exports.memory.buffer, exports.tarnovelle_state_values(), current.length));
}
