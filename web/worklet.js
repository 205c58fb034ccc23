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
import { Engine } from "./engine.js";

class TarnovelleProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { wasm, events = [], values = null, library = [] } = options.processorOptions;
        this.engine = new Engine(wasm, sampleRate, library);
        this.midi = [];
        this.changes = [];
        if (values)
            this.engine.setValues(values);
        for (const event of events)
            this.receive(event);
        this.port.onmessage = (message) => this.receive(message.data);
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
            return this.engine.setPlaying(event.name, event.value);
        else if (event.type === "tuning")
            return this.engine.setTuning(event.scale, event.mapping);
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
                this.engine.setValues(change.values);
            else
                this.engine.setValue(change.index, change.value);
        }

        // MIDI events of this block, at their sample within it.
        while (this.midi.length > 0 && this.midi[0].frame < end) {
            const { frame, bytes } = this.midi.shift();
            const position = Math.max(0, frame - start);
            this.engine.addMidi(position, bytes);
        }

        if (!this.engine.render(length))
            return true;
        // A program change played the library's sound from its sample: the values are now
        // that sound's, which the page is told.
        const program = this.engine.programChosen();
        if (program >= 0)
            this.port.postMessage({ type: "program", index: program });

        for (let channel = 0; channel < out.length; ++channel)
            out[channel].set(this.engine.output(channel, length));
        return true;
    }
}

registerProcessor("tarnovelle", TarnovelleProcessor);
