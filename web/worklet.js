// The synth in an AudioWorklet: the engine (tarnovelle.wasm) renders each render quantum
// as one block, with the parameter values as they stand at the block's start, as the
// plug-in reads its parameters at the start of each block. Messages from the page:
//   { type: "midi", bytes: [status, data1, data2], frame }   frame optional: as soon as possible
//   { type: "param", index, value, frame }                    value in the parameter's own units
//   { type: "values", values: [24 numbers] }
//   { type: "playing", name, value }                          a playing setting, as a state names it
//   { type: "tuning", scale, mapping }                        a Scala tuning's files as UTF-8 bytes
// An event with a frame is applied in the block that holds that frame: MIDI at its sample
// within the block, a parameter change from the next block that starts at or after it.
import { moduleImports, setTuning } from "./imports.js";

class TarnovelleProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { wasm, events = [], values = null, library = [] } = options.processorOptions;
        const instance = new WebAssembly.Instance(new WebAssembly.Module(wasm),
            moduleImports(() => instance.exports.memory));
        this.engine = instance.exports;
        if (this.engine._initialize)
            this.engine._initialize();
        this.engine.tarnovelle_prepare(sampleRate);
        // The library's sounds, which program changes play (values in table order).
        const sounds = new Float32Array(this.engine.memory.buffer, this.engine.tarnovelle_program_values(library.length),
                                        library.length * 24);
        library.forEach((sound, n) => sounds.set(sound, n * 24));
        this.engine.tarnovelle_set_programs();
        this.count = this.engine.tarnovelle_parameter_count();
        this.maxBlock = this.engine.tarnovelle_max_block_size();
        this.midi = [];
        this.changes = [];
        if (values)
            this.setValues(values);
        for (const event of events)
            this.receive(event);
        this.port.onmessage = (message) => this.receive(message.data);
    }

    valuesView() {
        return new Float32Array(this.engine.memory.buffer, this.engine.tarnovelle_parameter_values(), this.count);
    }

    // A playing setting by its state name, from the next block on.
    setPlaying(name, value) {
        // ASCII, as the settings' names and values are (a worklet has no TextEncoder).
        const line = `${name}=${value}`.slice(0, 255);
        const text = new Uint8Array(this.engine.memory.buffer, this.engine.tarnovelle_playing_text(), 256);
        text.fill(0);
        for (let i = 0; i < line.length; ++i)
            text[i] = line.charCodeAt(i) & 0x7f;
        this.engine.tarnovelle_set_playing();
    }

    setValues(values) {
        this.valuesView().set(values.slice(0, this.count));
    }

    receive(event) {
        const frame = Number.isFinite(event.frame) ? event.frame : -1;
        if (event.type === "midi")
            this.midi.push({ frame, bytes: event.bytes });
        else if (event.type === "param")
            this.changes.push({ frame, index: event.index, value: event.value });
        else if (event.type === "values")
            this.changes.push({ frame, values: event.values });
        else if (event.type === "playing")
            return this.setPlaying(event.name, event.value);
        else if (event.type === "tuning")
            return setTuning(this.engine, event.scale, event.mapping);
        else
            return;
        // Kept in time order; events of one frame stay in the order they came.
        const byFrame = (a, b) => a.frame - b.frame;
        this.midi.sort(byFrame);
        this.changes.sort(byFrame);
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const length = out[0].length;
        const start = currentFrame;
        const end = start + length;

        // Parameter changes due at or before the block's start.
        while (this.changes.length > 0 && this.changes[0].frame <= start) {
            const change = this.changes.shift();
            if (change.values)
                this.setValues(change.values);
            else if (change.index >= 0 && change.index < this.count)
                this.valuesView()[change.index] = change.value;
        }

        // MIDI events of this block, at their sample within it.
        while (this.midi.length > 0 && this.midi[0].frame < end) {
            const { frame, bytes } = this.midi.shift();
            const position = Math.max(0, frame - start);
            this.engine.tarnovelle_add_midi(position, bytes[0] | 0, bytes[1] | 0, bytes[2] | 0);
        }

        if (length > this.maxBlock || !this.engine.tarnovelle_render(length))
            return true;
        // A program change played the library's sound from its sample: the values are now
        // that sound's, which the page is told.
        const program = this.engine.tarnovelle_program_chosen();
        if (program >= 0)
            this.port.postMessage({ type: "program", index: program });

        const memory = this.engine.memory.buffer;
        for (let channel = 0; channel < out.length; ++channel) {
            const source = new Float32Array(memory, this.engine.tarnovelle_output(Math.min(channel, 1)), length);
            out[channel].set(source);
        }
        return true;
    }
}

registerProcessor("tarnovelle", TarnovelleProcessor);
