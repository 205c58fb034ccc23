// Tarnovelle as a Web Audio Module (WAM 2.0): the default export is the module a host
// loads by URL, on the WAM SDK's WebAudioModule and WamNode. The audio side is
// processor.js in the host's AudioWorklet, on the same engine module as every web edition;
// the state is the desktop editions' state block.
//
//   const [groupId] = await initializeWamHost(audioContext);
//   const { default: Tarnovelle } = await import("https://.../tarnovelle-wam/index.js");
//   const wam = await Tarnovelle.createInstance(groupId, audioContext, state);
//   wam.audioNode.connect(audioContext.destination);
//   wam.audioNode.scheduleEvents({ type: "wam-midi", time: audioContext.currentTime, data: { bytes: [0x90, 60, 100] } });
import { WamNode, WebAudioModule } from "./sdk/index.js";

const folder = new URL("./", import.meta.url);
const fetched = async (name, as) => (await fetch(new URL(name, folder)))[as]();

const stateFormat = "tarnovelle-state";

function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
}

// A state as a host may hand it: the object getState gives (the block in base64, which
// keeps as JSON), a state file's bytes, or the SDK's generic parameter values. Anything
// else is no state.
function stateMessage(state) {
    if (state instanceof ArrayBuffer || ArrayBuffer.isView(state)) {
        const bytes = state instanceof ArrayBuffer ? new Uint8Array(state)
            : new Uint8Array(state.buffer, state.byteOffset, state.byteLength);
        return { format: stateFormat, bytes: bytes.slice() };
    }
    if (state && state.format === stateFormat && typeof state.block === "string") {
        try {
            return { format: stateFormat, bytes: Uint8Array.from(atob(state.block), (c) => c.charCodeAt(0)) };
        } catch {
            return null;
        }
    }
    if (state && typeof state.parameterValues === "object")
        return { parameterValues: state.parameterValues };
    return null;
}

export class TarnovelleNode extends WamNode {
    static async addModules(audioContext, moduleId) {
        await super.addModules(audioContext, moduleId);
        const url = new URL(`processor.js?moduleId=${encodeURIComponent(moduleId)}`, folder);
        await audioContext.audioWorklet.addModule(url.href);
    }

    constructor(module, options) {
        super(module, options);
        this._supportedEventTypes.add("program");
        this._asked = new Map();
        this._nextAsk = 1;
    }

    _ask(message) {
        const id = `tarnovelle-${this._nextAsk++}`;
        return new Promise((resolve) => {
            this._asked.set(id, resolve);
            this.port.postMessage({ ...message, id });
        });
    }

    // A playing setting by the name a state gives it ("velocityToLevel", "voiceMode" ...):
    // true when taken.
    async setPlaying(name, value) { return (await this._ask({ type: "playing", name, value: String(value) })).ok; }

    // A Scala tuning's files as UTF-8 bytes (either may be empty): null when taken, or why not.
    async setTuning(scale, mapping) { return (await this._ask({ type: "tuning", scale, mapping })).error; }

    // The state: the desktop editions' state block, in base64 so that a host keeps it as JSON.
    async getState() {
        const state = await super.getState();
        return { format: stateFormat, block: toBase64(state.bytes) };
    }

    // True when the state was taken; a state that is none changes nothing.
    async setState(state) {
        const message = stateMessage(state);
        return message !== null && (await super.setState(message)) === true;
    }

    // What the panel (../panel.js) sends, as the web plug-in's own events: a note or a
    // controller as MIDI (at its frame, if it has one), a knob as automation, from the next
    // render quantum on; a whole sound as one message; playing settings and a tuning.
    takePanelMessage(message) {
        const time = Number.isFinite(message.frame) ? message.frame / this.context.sampleRate : this.context.currentTime;
        const ids = this.parameterIds;
        const plain = (index, value) => ({ id: ids[index], value, normalized: false });
        switch (message.type) {
            case "midi": return this.scheduleEvents({ type: "wam-midi", time, data: { bytes: message.bytes } });
            case "param": return this.scheduleEvents({ type: "wam-automation", time, data: plain (message.index, message.value) });
            case "values":
                return this.setParameterValues(Object.fromEntries(message.values.map((v, i) => [ids[i], plain (i, v)])));
            case "playing": return this.setPlaying(message.name, message.value);
            case "tuning": return this.setTuning(message.scale, message.mapping);
            default: return undefined;
        }
    }

    _onMessage(message) {
        const { type, id } = message.data;
        if (type === "program")
            return this.dispatchEvent(new CustomEvent("program", { detail: message.data }));
        if ((type === "playing" || type === "tuning") && this._asked.has(id)) {
            const resolve = this._asked.get(id);
            this._asked.delete(id);
            return resolve(message.data);
        }
        return super._onMessage(message);
    }
}

export default class TarnovelleWam extends WebAudioModule {
    constructor(groupId, audioContext) {
        super(groupId, audioContext);
        this._descriptorUrl = new URL("descriptor.json", folder).href;
        this._guiModuleUrl = new URL("gui.js", folder).href;
    }

    // The panel a host shows (gui.js): an element for the host's page.
    destroyGui(element) { element?.tarnovelleDestroy?.(); }

    // The SDK's initialize makes the node without the state it was given: this one makes
    // it with it.
    async initialize(state) {
        await this._loadDescriptor();
        this.audioNode = await this.createAudioNode(state);
        this.initialized = true;
        return this;
    }

    async createAudioNode(initialState) {
        await TarnovelleNode.addModules(this.audioContext, this.moduleId);
        const [wasm, data] = await Promise.all([fetched("tarnovelle.wasm", "arrayBuffer"),
                                                fetched("tarnovelle-data.json", "json")]);
        const parameters = data.parameters.map((p) => ({
            id: p.id, name: p.name, choice: p.choice, min: p.minimum, max: p.maximum, unit: p.unit,
            choices: p.choice ? data.waveformNames : [],
        }));
        const library = data.library.map((sound) => data.parameters.map((p) => sound.values[p.id]));
        const node = new TarnovelleNode(this, {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
            processorOptions: { wasm, library, parameters },
        });
        node.parameterIds = parameters.map((p) => p.id);
        await node._initialize();
        if (initialState !== undefined && initialState !== null && !(await node.setState(initialState)))
            console.warn("Tarnovelle: the initial state is not a state of this synth; it starts from its defaults");
        return node;
    }
}
