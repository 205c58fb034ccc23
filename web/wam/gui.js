// The web plug-in's panel for a host: the web edition's own panel (index.html with
// panel.js, beside this file), in a frame for the host to place in its page. The frame and
// the plug-in talk by messages: the panel's notes, knobs and settings go to the instance,
// and the instance's values (when the panel opens) and program changes come back.
const folder = new URL("./", import.meta.url);

export function createElement(wam) {
    const node = wam.audioNode;
    const frame = document.createElement("iframe");
    frame.src = new URL("index.html?gui", folder).href;
    frame.title = "Tarnovelle";
    Object.assign(frame.style, { border: "0", width: "1180px", height: "800px", maxWidth: "100%" });
    const origin = new URL(frame.src).origin;
    const toPanel = (message) => frame.contentWindow?.postMessage(message, origin);
    const fromPanel = async (e) => {
        if (e.source !== frame.contentWindow)
            return;
        if (e.data?.type === "tarnovelle-panel-ready") {
            const values = await node.getParameterValues(false);
            toPanel({ type: "values", values: node.parameterIds.map((id) => values[id].value) });
        } else if (e.data && typeof e.data.type === "string")
            node.takePanelMessage(e.data);
    };
    const program = (e) => toPanel({ type: "program", index: e.detail.index });
    window.addEventListener("message", fromPanel);
    node.addEventListener("program", program);
    frame.tarnovelleDestroy = () => {
        window.removeEventListener("message", fromPanel);
        node.removeEventListener("program", program);
    };
    return frame;
}
