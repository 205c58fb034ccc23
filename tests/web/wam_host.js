// A minimal WAM host of the tests' own, on the SDK's initializeWamHost and nothing of the
// synth's but its URL: two instances on one page in an OfflineAudioContext at 48 kHz, the
// first playing the events the native renderer places (as wam-midi), the second one note
// at t = 0.1 s; parameters set and read, normalised and plain; a desktop state through
// setState and getState, bad states refused, and its panel shown in this page. Results go
// to /result/NAME/...
import { initializeWamHost } from "/wam/sdk/index.js";

const query = new URLSearchParams(location.search);
const name = query.get("name");
const report = (path, body) => fetch(`/result/${name}/${path}`, { method: "POST", body });
const rate = 48000;

try {
    const listing = (await (await fetch("/work/events.txt")).text()).trim().split("\n");
    const length = Number(listing[0].split(" ")[1]);
    const events = listing.slice(1).map((line) => {
        const [frame, hex] = line.split(" ");
        return { type: "wam-midi", time: Number(frame) / rate, data: { bytes: hex.match(/../g).map((h) => parseInt(h, 16)) } };
    });

    const { default: Tarnovelle } = await import("/wam/index.js");
    const context = new OfflineAudioContext(4, length, rate);
    const [groupId] = await initializeWamHost(context);
    const first = await Tarnovelle.createInstance(groupId, context);
    const second = await Tarnovelle.createInstance(groupId, context);
    const merger = context.createChannelMerger(4);
    [first, second].forEach((wam, n) => {
        const splitter = context.createChannelSplitter(2);
        wam.audioNode.connect(splitter);
        splitter.connect(merger, 0, 2 * n);
        splitter.connect(merger, 1, 2 * n + 1);
    });
    merger.connect(context.destination);

    const results = { descriptor: first.descriptor, secondInstanceId: second.instanceId !== first.instanceId };

    // Parameters, on the second instance before it plays (its note is a plain sine-less
    // default sound either way): plain and normalised, on the grid.
    const node = second.audioNode;
    const info = await node.getParameterInfo();
    results.info = { cutoff: info.cutoff, wave1: info.wave1, count: Object.keys(info).length };
    await node.setParameterValues({ cutoff: { id: "cutoff", value: 1234.56, normalized: false },
                                    res: { id: "res", value: 0.5, normalized: true } });
    results.plain = await node.getParameterValues(false, "cutoff", "res");
    results.normalised = await node.getParameterValues(true, "cutoff", "res");
    await node.setParameterValues({ cutoff: { id: "cutoff", value: NaN, normalized: false } });
    results.afterNaN = (await node.getParameterValues(false, "cutoff")).cutoff.value;

    // A desktop state: the same 24 values, and the same bytes back.
    const desktop = new Uint8Array(await (await fetch("/work/desktop.state")).arrayBuffer());
    results.tookDesktop = await node.setState(desktop);
    results.desktopValues = Object.fromEntries(Object.entries(await node.getParameterValues(false))
        .map(([id, v]) => [id, v.value]));
    const saved = await node.getState();
    results.savedFormat = saved.format;
    results.sameBytes = atob(saved.block) === String.fromCharCode(...desktop);
    results.savedAsJson = await node.setState(JSON.parse(JSON.stringify(saved)));
    // Bad states change nothing.
    const flipped = desktop.slice();
    flipped[0] ^= 0xff;
    results.refused = [];
    for (const [what, bad] of [["not a state", new TextEncoder().encode("<PARAMETERS/> but no state")],
                               ["truncated", desktop.slice(0, desktop.length >> 1)],
                               ["wrong magic", flipped], ["a number", 42], ["nothing", null]]) {
        const took = await node.setState(bad);
        const after = await node.getState();
        results.refused.push({ what, took, unchanged: after.block === saved.block });
    }
    // The panel a host shows: it opens on the instance's values, and what is done on it
    // reaches the instance (here, a state file loaded on the panel).
    const until = async (test, what) => {
        for (let tries = 0; tries < 200; ++tries) {
            if (await test())
                return true;
            await new Promise((resolve) => setTimeout(resolve, 25));
        }
        throw new Error(`the panel never ${what}`);
    };
    await node.setParameterValues({ cutoff: { id: "cutoff", value: 777, normalized: false } });
    const gui = await second.createGui();
    document.body.append(gui);
    await until(() => gui.contentWindow?.tarnovelle?.ready, "opened");
    results.guiShowsValues = await until(() => gui.contentWindow.tarnovelle.values().cutoff === 777,
                                         "showed the instance's cutoff");
    gui.contentWindow.tarnovelle.loadState(desktop);
    results.guiMovesInstance = await until(async () =>
        (await node.getParameterValues(false, "cutoff")).cutoff.value === results.desktopValues.cutoff,
    "moved the instance");
    second.destroyGui(gui);
    gui.remove();

    await node.setState({ parameterValues: await first.audioNode.getParameterValues(false) });

    // The phrase on the first, a note at 0.1 s on the second, the events all with the
    // processors (a request answered after them) before rendering starts.
    first.audioNode.scheduleEvents(...events);
    second.audioNode.scheduleEvents({ type: "wam-midi", time: 0.1, data: { bytes: [0x90, 69, 100] } });
    await first.audioNode.getState();
    await second.audioNode.getState();
    const rendered = await context.startRendering();

    // Automation at its sample: a held note, the cutoff moved at 0.5 s (frame 24000, in the
    // middle of a render quantum), against the same note unmoved.
    const automated = async (move) => {
        const offline = new OfflineAudioContext(2, rate, rate);
        const [group] = await initializeWamHost(offline);
        const wam = await Tarnovelle.createInstance(group, offline);
        wam.audioNode.connect(offline.destination);
        wam.audioNode.scheduleEvents({ type: "wam-midi", time: 0, data: { bytes: [0x90, 45, 100] } });
        if (move)
            wam.audioNode.scheduleEvents({ type: "wam-automation", time: 0.5,
                                           data: { id: "cutoff", value: 300, normalized: false } });
        await wam.audioNode.getState();
        return (await offline.startRendering()).getChannelData(0);
    };
    const [plain, moved] = [await automated(false), await automated(true)];
    results.automationFrom = moved.findIndex((x, n) => x !== plain[n]);

    const samples = new Float32Array(length * 2);
    samples.set(rendered.getChannelData(0), 0);
    samples.set(rendered.getChannelData(1), length);
    const note = rendered.getChannelData(2);
    results.noteStarts = note.findIndex((x) => x !== 0);
    await report("samples", samples);
    await report("results", JSON.stringify(results));
} catch (error) {
    await report("error", String(error && error.stack ? error.stack : error));
}
