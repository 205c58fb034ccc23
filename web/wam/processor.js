// The web plug-in's audio side: the SDK's WamProcessor around the engine (../engine.js,
// the same module and code as the page's own worklet). Events count from their sample: the
// SDK hands the processor each render quantum in slices between events, and each slice is
// rendered as one block (the synth gives the same samples for any block size), a MIDI event
// at the start of the slice it opens, an automation value from there on.
// Loaded with ?moduleId=... after the SDK's own worklet modules for that module id.
import { Engine } from "./engine.js";

// (An audio worklet has no URL class: the query is read by hand.)
const moduleId = decodeURIComponent(/[?&]moduleId=([^&#]*)/.exec(import.meta.url)[1]);
const scope = globalThis.webAudioModules.getModuleScope(moduleId);

class TarnovelleWamProcessor extends scope.WamProcessor {
    constructor(options) {
        // The parameter table, from the descriptor's data, before the SDK asks for it.
        const { wasm, library = [], parameters } = options.processorOptions;
        super(options);
        this.parameters = parameters;
        this.engine = new Engine(wasm, sampleRate, library);
        this.engine.setValues(parameters.map((p, index) => this.engine.heldDefault(index)));
        this.indexOf = Object.fromEntries(parameters.map((p, index) => [p.id, index]));
        this.midi = [];
    }

    _generateWamParameterInfo() {
        const { WamParameterInfo } = scope;
        return Object.fromEntries(this.parameters.map((p, index) => [p.id, new WamParameterInfo(p.id, p.choice
            ? { type: "choice", label: p.name, defaultValue: this.engine.heldDefault(index), choices: p.choices }
            : { type: "float", label: p.name, defaultValue: this.engine.heldDefault(index), minValue: p.min,
                maxValue: p.max, units: p.unit })]));
    }

    // A value set by the host (normalised or in the parameter's units) lands on the
    // parameter's grid, as the plug-in's would, from this sample on; one that is not a
    // number changes nothing.
    _setParameterValue({ id, value, normalized }) {
        const index = this.indexOf[id];
        const parameter = this._parameterState[id];
        if (index === undefined || !parameter || !Number.isFinite(value))
            return;
        const plain = normalized ? parameter.info.denormalize(Math.min(1, Math.max(0, value))) : value;
        parameter.value = this.engine.afterSetting(index, plain);
        this.engine.setValue(index, parameter.value);
    }

    _interpolateParameterValues() {} // values step at their sample, as in every edition

    _onMidi({ bytes }) {
        if (bytes && bytes.length > 0)
            this.midi.push(bytes);
    }

    _onTransport() {}

    _process(start, end, inputs, outputs) {
        const length = end - start;
        for (const bytes of this.midi.splice(0))
            this.engine.addMidi(0, bytes);
        if (length <= 0 || !this.engine.render(length))
            return;
        // A program change played a library sound: its values are now the parameters'.
        const program = this.engine.programChosen();
        if (program >= 0) {
            this.syncParameters();
            this.port.postMessage({ type: "program", index: program });
        }
        const out = outputs[0];
        for (let channel = 0; channel < out.length; ++channel)
            out[channel].set(this.engine.output(channel, length), start);
    }

    syncParameters() {
        const values = this.engine.values();
        this.parameters.forEach((p, index) => { this._parameterState[p.id].value = values[index]; });
    }

    // The state is the plug-in's state block (bytes), or the SDK's generic parameter values.
    _getState() { return { format: "tarnovelle-state", bytes: this.engine.writeState() }; }

    _setState(state) {
        if (state && state.format === "tarnovelle-state" && state.bytes instanceof Uint8Array) {
            if (!this.engine.loadState(state.bytes))
                return false;
            this.syncParameters();
            return true;
        }
        if (state && state.parameterValues && typeof state.parameterValues === "object") {
            this._setParameterValues(state.parameterValues, false);
            return true;
        }
        return false;
    }

    // What the SDK has no request for: playing settings, a tuning, and whether a state was
    // taken (the SDK answers set/state with nothing either way).
    async _onMessage(message) {
        const { id, request, content, type } = message.data;
        if (type === "playing")
            return this.port.postMessage({ type: "playing", id, ok: this.engine.setPlaying(message.data.name, message.data.value) });
        if (type === "tuning")
            return this.port.postMessage({ type: "tuning", id, error: this.engine.setTuning(message.data.scale, message.data.mapping) });
        if (request === "set/state")
            return this.port.postMessage({ id, response: request, content: this._setState(content.state) });
        return super._onMessage(message);
    }
}

if (!scope.TarnovelleWamProcessor) {
    scope.TarnovelleWamProcessor = TarnovelleWamProcessor;
    registerProcessor(moduleId, TarnovelleWamProcessor);
}
