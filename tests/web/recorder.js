// Records what reaches it (first channel) for the web panel's test: processorOptions.frames
// samples, posted to the page as one Float32Array.
class Recorder extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.samples = new Float32Array(options.processorOptions.frames);
        this.filled = 0;
    }

    process(inputs) {
        const input = inputs[0] && inputs[0][0];
        if (input && this.filled < this.samples.length) {
            const count = Math.min(input.length, this.samples.length - this.filled);
            this.samples.set(input.subarray(0, count), this.filled);
            this.filled += count;
            if (this.filled === this.samples.length)
                this.port.postMessage(this.samples);
        }
        return this.filled < this.samples.length;
    }
}

registerProcessor("recorder", Recorder);
