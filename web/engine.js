// The engine's module (tarnovelle.wasm) as an audio worklet plays it: one instance with its
// 24 values, MIDI, playing settings, tuning, program list and state, rendering a block at a
// time. The page's own worklet (worklet.js) and the web plug-in's (wam/processor.js) both
// play the engine through this.
import { moduleImports, setTuning } from "./imports.js";

export class Engine {
    // `library`: the factory sounds' values (24 each, table order), which program changes play.
    constructor(wasm, rate, library = []) {
        const instance = new WebAssembly.Instance(new WebAssembly.Module(wasm),
            moduleImports(() => instance.exports.memory));
        this.exports = instance.exports;
        this.exports._initialize?.();
        this.exports.tarnovelle_prepare(rate);
        const sounds = new Float32Array(this.exports.memory.buffer, this.exports.tarnovelle_program_values(library.length),
                                        library.length * 24);
        library.forEach((sound, n) => sounds.set(sound, n * 24));
        this.exports.tarnovelle_set_programs();
        this.count = this.exports.tarnovelle_parameter_count();
        this.maxBlock = this.exports.tarnovelle_max_block_size();
    }

    // The values the next block plays, in the parameters' own units and table order. Views
    // are made anew each time: the module's memory may have grown and moved.
    values() {
        return new Float32Array(this.exports.memory.buffer, this.exports.tarnovelle_parameter_values(), this.count);
    }

    setValues(values) { this.values().set(values.slice(0, this.count)); }

    setValue(index, value) {
        if (index >= 0 && index < this.count)
            this.values()[index] = value;
    }

    // The parameters' grid: the value a parameter holds once set to `value` (or to a
    // normalised one), and its default as held.
    afterSetting(index, value) { return this.exports.tarnovelle_value_after_setting(index, value); }
    heldDefault(index) { return this.exports.tarnovelle_held_default(index); }

    // A playing setting by its state name, from the next block on; false when refused.
    setPlaying(name, value) {
        // ASCII, as the settings' names and values are (a worklet has no TextEncoder).
        const line = `${name}=${value}`.slice(0, 255);
        const text = new Uint8Array(this.exports.memory.buffer, this.exports.tarnovelle_playing_text(), 256);
        text.fill(0);
        for (let i = 0; i < line.length; ++i)
            text[i] = line.charCodeAt(i) & 0x7f;
        return this.exports.tarnovelle_set_playing() === 1;
    }

    // A Scala tuning's files as UTF-8 bytes: null when taken, or why they were refused.
    setTuning(scale, mapping) { return setTuning(this.exports, scale, mapping); }

    // A MIDI message of one to three bytes at a sample of the next block.
    addMidi(position, bytes) {
        this.exports.tarnovelle_add_midi(position, bytes[0] | 0, bytes[1] | 0, bytes[2] | 0);
    }

    // One block of `length` samples; false (nothing rendered) past the largest block.
    render(length) { return length <= this.maxBlock && this.exports.tarnovelle_render(length) === 1; }

    output(channel, length) {
        return new Float32Array(this.exports.memory.buffer, this.exports.tarnovelle_output(Math.min(channel, 1)), length);
    }

    // After a block that played a program change: the library sound's index (the values are
    // then that sound's), or -1.
    programChosen() { return this.exports.tarnovelle_program_chosen(); }

    // The state block of the values, playing settings and tuning, as the plug-in saves it.
    writeState() {
        const size = this.exports.tarnovelle_write_state();
        return new Uint8Array(this.exports.memory.buffer, this.exports.tarnovelle_state_bytes(), size).slice();
    }

    // Loads a state block as the plug-in does (values, playing settings, tuning); false, and
    // nothing changed, when the bytes are not a saved state of this synth.
    loadState(bytes) {
        const at = this.exports.tarnovelle_state_buffer(bytes.length);
        if (at === 0 && bytes.length > 0)
            return false;
        new Uint8Array(this.exports.memory.buffer, at, bytes.length).set(bytes);
        return this.exports.tarnovelle_load_state() === 1;
    }
}
