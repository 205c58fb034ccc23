// MIDI learn for the web panel, as the desktop app has it: a hardware controller bound to
// a parameter moves it over its whole range, 0..127 as the knob's own travel. Bindings are
// kept in the browser's local storage; what is damaged there is left out.

// The mod wheel (1), which the synth acts on, and the channel mode messages (120..127)
// cannot be learned; the sustain pedal (64) can.
export const isLearnable = (controller) =>
    Number.isInteger(controller) && controller >= 0 && controller < 120 && controller !== 1;

// A binding's controller as menus and lists show it: "Controller 74, any channel".
export const describeController = (b) => `Controller ${b.controller}, ${b.channel ? `channel ${b.channel}` : "any channel"}`;

const storageKey = "tarnovelle.midiControllers";

export class Bindings {
    constructor(parameterIds, storage = globalThis.localStorage) {
        this.known = new Set(parameterIds);
        this.storage = storage;
        this.list = [];   // { controller, channel (1..16, 0 for any), parameter }
        this.learning = null;
        this.onChange = () => {};
        let saved = [];
        try {
            saved = JSON.parse(storage?.getItem(storageKey) ?? "[]");
        } catch {
            saved = [];
        }
        for (const b of Array.isArray(saved) ? saved : [])
            if (b && typeof b === "object")
                this.bind(b, { save: false });
    }

    // The later binding wins: an earlier one of the same controller and channel, or of the
    // same parameter, is dropped. False, with nothing changed, for what cannot be bound.
    bind({ controller, channel = 0, parameter }, { save = true } = {}) {
        if (!isLearnable(controller) || !Number.isInteger(channel) || channel < 0 || channel > 16
            || !this.known.has(parameter))
            return false;
        this.list = this.list.filter((b) => !(b.controller === controller && b.channel === channel)
                                            && b.parameter !== parameter);
        this.list.push({ controller, channel, parameter });
        if (save)
            this.changed();
        return true;
    }

    forget(parameter) {
        this.list = this.list.filter((b) => b.parameter !== parameter);
        this.changed();
    }

    forgetAll() {
        this.list = [];
        this.changed();
    }

    of(parameter) { return this.list.find((b) => b.parameter === parameter); }

    startLearning(parameter) {
        this.learning = parameter;
        this.onChange();
    }

    cancelLearning() { this.startLearning(null); }

    // A controller message (channel 1..16): binds it when a control waits for one, and
    // gives the parameter it moves with the value as a fraction of the travel, or null.
    handle(channel, controller, value) {
        if (this.learning !== null && this.bind({ controller, channel: 0, parameter: this.learning }, { save: false })) {
            this.learning = null;
            this.changed();
        }
        const binding = this.list.find((b) => b.controller === controller && b.channel === channel)
                     ?? this.list.find((b) => b.controller === controller && b.channel === 0);
        return binding ? { parameter: binding.parameter, normalised: Math.min(127, Math.max(0, value)) / 127 } : null;
    }

    changed() {
        try {
            this.storage?.setItem(storageKey, JSON.stringify(this.list));
        } catch {
            // storage full or refused: the bindings still hold for this page
        }
        this.onChange();
    }
}
