// What the page and its audio worklet both ask of tarnovelle.wasm. The imports it is
// instantiated with:
// what the module asks of its host is an empty environment (the number reader's "C" locale
// looks for LC_ variables in it), an exit that never comes, and no word of its memory growing.
export function moduleImports(memory) {
    return {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: {
            proc_exit() {},
            environ_sizes_get(count, size) {
                const words = new Uint32Array(memory().buffer);
                words[count >> 2] = words[size >> 2] = 0;
                return 0;
            },
            environ_get: () => 0,
        },
    };
}

// A Scala tuning's files (UTF-8 bytes, either may be empty) into the module's engine: null
// when it took them, or why it refused them (the tuning then stays as it was).
export function setTuning(exports, scale, mapping) {
    const at = exports.tarnovelle_tuning_bytes(scale.length, mapping.length);
    if (at === 0)
        return "the files are too large";
    const bytes = new Uint8Array(exports.memory.buffer, at, scale.length + mapping.length + 1);
    bytes.set(scale, 0);
    bytes.set(mapping, scale.length);
    if (exports.tarnovelle_set_tuning(scale.length, mapping.length))
        return null;
    const error = new Uint8Array(exports.memory.buffer, exports.tarnovelle_tuning_error());
    let end = 0;
    while (error[end] !== 0)
        ++end;
    return String.fromCharCode(...error.subarray(0, end)); // the reasons are ASCII
}
