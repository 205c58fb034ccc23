// The imports tarnovelle.wasm is instantiated with, in the page and in its audio worklet:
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
