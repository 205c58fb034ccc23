// Offline render of the web edition for the tests: the page's worklet and engine, fed the
// events the native renderer places, rendered at 48 kHz; the result (left channel, then
// right, 32-bit floats) and the time it took are posted to /result/NAME.
const query = new URLSearchParams(location.search);
const name = query.get("name");

async function report(path, body) {
    await fetch(`/result/${name}/${path}`, { method: "POST", body });
}

try {
    const listing = (await (await fetch(query.get("events"))).text()).trim().split("\n");
    const length = Number(listing[0].split(" ")[1]);
    const events = listing.slice(1).map((line) => {
        const [frame, hex] = line.split(" ");
        const bytes = hex.match(/../g).map((pair) => parseInt(pair, 16));
        return { type: "midi", frame: Number(frame), bytes };
    });
    // Playing settings first, as the page sends them before any note: play=NAME=VALUE.
    for (const setting of query.getAll("play").reverse()) {
        const [name, value] = setting.split("=");
        events.unshift({ type: "playing", name, value });
    }
    // A Scala tuning first as well: scl=URL and kbm=URL.
    if (query.get("scl")) {
        const bytes = async (url) => new Uint8Array(url ? await (await fetch(url)).arrayBuffer() : 0);
        events.unshift({ type: "tuning", scale: await bytes(query.get("scl")), mapping: await bytes(query.get("kbm")) });
    }
    for (const change of query.getAll("change")) {
        const [frame, index, value] = change.split(",").map(Number);
        events.push({ type: "param", frame, index, value });
    }

    const wasm = await (await fetch("/tarnovelle.wasm")).arrayBuffer();
    // The library, which program changes play, as the page hands it to the worklet.
    const data = await (await fetch("/tarnovelle-data.json")).json();
    const library = data.library.map((sound) => data.parameters.map((p) => sound.values[p.id]));
    const context = new OfflineAudioContext(2, length, 48000);
    await context.audioWorklet.addModule("/worklet.js");
    const node = new AudioWorkletNode(context, "tarnovelle", {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { wasm, events, library },
    });
    node.connect(context.destination);

    const started = performance.now();
    const rendered = await context.startRendering();
    const milliseconds = performance.now() - started;

    const samples = new Float32Array(length * 2);
    samples.set(rendered.getChannelData(0), 0);
    samples.set(rendered.getChannelData(1), length);
    await report("samples", samples);
    await report("milliseconds", String(milliseconds));
} catch (error) {
    await report("error", String(error && error.stack ? error.stack : error));
}
