// The web edition's panel: built from tarnovelle-data.json (written from the C++ tables),
// playing the engine in an AudioWorklet (worklet.js, tarnovelle.wasm). The knobs, selectors,
// preset buttons and keyboard behave as the desktop editor's do; a sound moves in and out
// as the desktop app's state files and as a link holding the 24 values.
import { Bindings, describeController } from "./learn.js";
import { moduleImports, setTuning } from "./imports.js";
import { readState } from "./state.js";

const data = await (await fetch("tarnovelle-data.json")).json();
const parameters = data.parameters;
const indexOf = Object.fromEntries(parameters.map((p, i) => [p.id, i]));
const look = data.panel;
const panel = document.getElementById("panel");
const listeners = [];   // redraws after a value changes

// --- Values ------------------------------------------------------------------------------
// The parameters' grid and the state reader are the plug-in's own code
// (engine/ParameterGrid.cpp, processor/StateBlock.cpp), in the engine's module, instantiated
// here beside the one the worklet plays: every value the page sets lands where the plug-in's
// parameter would hold it, in single precision.
const wasm = await (await fetch("tarnovelle.wasm")).arrayBuffer();
const grid = await (async () => {
    const { instance } = await WebAssembly.instantiate(wasm, moduleImports(() => instance.exports.memory));
    instance.exports._initialize?.();
    return {
        afterSetting: (index, value) => instance.exports.tarnovelle_value_after_setting(index, value),
        afterSettingNormalised: (index, n) => instance.exports.tarnovelle_value_after_setting_normalised(index, n),
        heldDefault: (index) => instance.exports.tarnovelle_held_default(index),
        readState: (bytes, current) => readState(bytes, current, instance.exports),
        checkTuning: (scale, mapping) => setTuning(instance.exports, scale, mapping),
    };
})();
// Each parameter's default as the plug-in holds it.
const values = parameters.map((p, i) => grid.heldDefault(i));

// A value as the plug-in's parameter holds it once set; what is not a number changes nothing.
function legal(index, value) {
    return Number.isFinite(value) ? grid.afterSetting(index, value) : values[index];
}

// A value as text that reads back as the same single-precision value, as short as can be.
function floatText(value) {
    for (let digits = 1; digits < 9; ++digits) {
        const shorter = Number(value.toPrecision(digits));
        if (Math.fround(shorter) === value)
            return String(shorter);
    }
    return String(value);
}

function valueText(index, value = values[index]) {
    const p = parameters[index];
    return p.choice ? data.waveformNames[Math.round(value)] : value.toFixed(p.decimals);
}

// One value; `held`: the value is already where the parameter holds it (MIDI learn's).
function setValue(index, value, { held = false } = {}) {
    const v = held ? value : legal(index, value);
    if (v === values[index])
        return;
    values[index] = v;
    send({ type: "param", index, value: v });
    listeners.forEach((redraw) => redraw(index));
    scheduleLinkUpdate();
}

// A whole sound (a preset, a library sound, a link, a loaded state), to the worklet as one
// message; `held`: the values are already where the parameters hold them (a loaded state's).
function setAll(newValues, { held = false } = {}) {
    const changed = [];
    newValues.forEach((value, index) => {
        const v = held ? value : legal(index, value);
        if (v !== values[index]) {
            values[index] = v;
            changed.push(index);
        }
    });
    if (changed.length === 0)
        return;
    send({ type: "values", values: [...values] });
    changed.forEach((index) => listeners.forEach((redraw) => redraw(index)));
    scheduleLinkUpdate();
}

// --- Audio -------------------------------------------------------------------------------
// Where the panel's sound goes. On the page: the web plug-in (wam/, a WAM 2.0 module) in the
// page's own audio context, which the first key starts, the page its host. As the web
// plug-in's panel (its createGui shows this page in a frame of the host's page, "?gui"): the
// host's instance of it, through the frame's messages.
const asPluginPanel = new URLSearchParams(location.search).has("gui");
let context = null, node = null;
const sound = asPluginPanel ? framedSound() : pageSound();

function send(message) { sound.send(message); }
function startAudio() { return sound.start(); }

// A program change the plug-in played: the page's values follow, as the sound's own.
function programPlayed(index) {
    const played = data.library[index];
    if (played) {
        setAll(parameters.map((p) => played.values[p.id]));
        status(`Program ${index}: ${played.category}: ${played.name}.`);
    }
}

function pageSound() {
    let starting = null;
    const waiting = [];
    return {
        start() {
            starting ??= (async () => {
                context = new AudioContext({ latencyHint: "interactive" });
                const [{ initializeWamHost }, { default: Tarnovelle }] =
                    await Promise.all([import("./wam/sdk/index.js"), import("./wam/index.js")]);
                const [groupId] = await initializeWamHost(context);
                const state = { parameterValues: Object.fromEntries(parameters.map((p, i) =>
                    [p.id, { id: p.id, value: values[i], normalized: false }])) };
                const wam = await Tarnovelle.createInstance(groupId, context, state);
                wam.audioNode.connect(context.destination);
                wam.audioNode.addEventListener("program", (e) => programPlayed(e.detail.index));
                node = wam.audioNode;
                await context.resume();
                waiting.splice(0).forEach((m) => node.takePanelMessage(m));
                status(`Playing at ${context.sampleRate} Hz.`);
            })();
            return starting;
        },
        send(message) {
            if (node)
                node.takePanelMessage(message);
            else if (message.type === "midi" || message.type === "playing" || message.type === "tuning")
                waiting.push(message);
        },
    };
}

// The host runs the sound: the panel's messages go to the frame's parent, which hands them
// to its instance (wam/gui.js), and the instance's values and programs come back.
function framedSound() {
    window.addEventListener("message", (e) => {
        if (e.source !== window.parent)
            return;
        if (e.data.type === "program")
            programPlayed(e.data.index);
        else if (e.data.type === "values")
            setAll(e.data.values, { held: true });
    });
    window.parent.postMessage({ type: "tarnovelle-panel-ready" }, "*");
    return { start() {}, send(message) { window.parent.postMessage(message, "*"); } };
}

function noteOn(note) { startAudio(); send({ type: "midi", bytes: [0x90, note, 100] }); }
function noteOff(note) { send({ type: "midi", bytes: [0x80, note, 0] }); }

function status(text) { document.getElementById("status").textContent = text; }

// The panel's scale on the page: the whole panel and the bar below it inside the window,
// the panel's proportions kept, at most 200%. Canvases are drawn at the screen's pixel
// density times the largest scale, so that they stay sharp at every size.
const maximumScale = 2;
const pixelDensity = (window.devicePixelRatio || 1) * maximumScale;

// The window's size is the root element's client size: on a phone, innerWidth grows to
// whatever the page was laid out at, and would keep a panel as wide as it was.
// Where the panel would shrink under 75% to the window's width, the same controls are laid
// out for the width instead (narrowLayout), in the same order; above it, the desktop's.
const narrowBelow = 0.75;
function fitToWindow() {
    const bar = document.getElementById("bar");
    const root = document.documentElement;
    const narrow = root.clientWidth < look.width * narrowBelow;
    document.body.classList.toggle("narrow", narrow);
    const stage = document.getElementById("stage").style;
    if (narrow) {
        const height = narrowLayout(root.clientWidth);
        panel.style.transform = "none";
        Object.assign(stage, { width: `${root.clientWidth}px`, height: `${height}px` });
        return;
    }
    desktopLayout();
    const scale = Math.min(maximumScale, root.clientWidth / look.width,
                           (root.clientHeight - bar.offsetHeight) / look.height);
    panel.style.transform = `scale(${scale})`;
    Object.assign(stage, { width: `${look.width * scale}px`, height: `${look.height * scale}px` });
}

// --- Layout helpers ----------------------------------------------------------------------
const placed = [];   // every element of the panel with its box on the desktop's layout

function setBox(element, box) {
    Object.assign(element.style, { left: `${box.x}px`, top: `${box.y}px`, width: `${box.width}px`,
                                   height: `${box.height}px` });
}

function place(element, box) {
    setBox(element, box);
    panel.appendChild(element);
    placed.push({ element, box });
    return element;
}

function desktopLayout() {
    if (!panel.classList.contains("narrow"))
        return;
    panel.classList.remove("narrow");
    panel.insertBefore(keyCanvas, keyStrip);
    keyStrip.remove();
    for (const { element, box } of placed)
        setBox(element, box);
    Object.assign(panel.style, { width: `${look.width}px`, height: `${look.height}px` });
}

// The phone's layout, for a window `width` wide: each knob row of the panel wraps to the
// width, the selectors and the presets follow, and the keyboard is a strip of keys 36 px
// wide that scrolls sideways. Every control is at least 44 px each way. The painted texts,
// the divider and the brand are left out. Returns the panel's height.
function narrowLayout(width) {
    panel.classList.add("narrow");
    const margin = 8, inner = width - 2 * margin, captionHeight = 18;
    const columns = Math.max(2, Math.floor(inner / 86));
    const cell = inner / columns;
    const knobWidth = cell - 6, knobHeight = knobWidth * 86 / 102;
    let y = margin;
    for (const row of [...new Set(data.knobs.map((k) => k.row))].sort()) {
        const knobs = data.knobs.filter((k) => k.row === row);
        knobs.forEach((k, n) => {
            const x = margin + (n % columns) * cell + 3, top = y + Math.floor(n / columns) * (captionHeight + knobHeight + 4);
            const knob = controls.get(k.id);
            setBox(knob.caption, { x, y: top, width: knobWidth, height: captionHeight });
            setBox(knob, { x, y: top + captionHeight, width: knobWidth, height: knobHeight });
        });
        y += Math.ceil(knobs.length / columns) * (captionHeight + knobHeight + 4) + 8;
    }
    for (const s of look.selectors) {
        const select = controls.get(s.id);
        setBox(select.caption, { x: margin, y, width: inner, height: captionHeight });
        setBox(select, { x: margin, y: y + captionHeight, width: inner, height: 44 });
        y += captionHeight + 44 + 8;
    }
    presetButtons.forEach((button, n) => {
        setBox(button, { x: margin + (n % 2) * (inner + 8) / 2, y: y + Math.floor(n / 2) * 56,
                         width: (inner - 8) / 2, height: 48 });
    });
    y += Math.ceil(presetButtons.length / 2) * 56 + 4;
    const keys = 36 / keyboard.whiteKeyWidth;   // the strip's scale: 36 px white keys
    const whites = [...Array(keyboard.highestKey - keyboard.lowestKey + 1).keys()]
        .filter((n) => !isBlack(n + keyboard.lowestKey)).length;
    setBox(keyStrip, { x: margin, y, width: inner, height: 150 });
    keyClip.style.width = `${whites * 36}px`;
    setBox(keyCanvas, { x: 0, y: 0, width: keyboard.box.width * keys, height: 132 });
    if (keyCanvas.parentNode === panel) {   // the strip takes the keyboard's place in the reading order
        panel.insertBefore(keyStrip, keyCanvas);
        keyClip.appendChild(keyCanvas);
    }
    y += 150 + margin;
    Object.assign(panel.style, { width: `${width}px`, height: `${y}px` });
    return y;
}

function paintedText(t) {
    const element = document.createElement("div");
    element.className = "text";
    element.textContent = t.text;
    Object.assign(element.style, { color: t.colour, fontSize: `${t.fontHeight * 0.8}px`,
                                   fontWeight: t.bold ? "bold" : "normal",
                                   justifyContent: t.centred ? "center" : "flex-start" });
    element.setAttribute("aria-hidden", "true");
    return place(element, t.box);
}

function caption(text, box) {
    const element = document.createElement("div");
    element.className = "caption";
    element.textContent = text;
    Object.assign(element.style, { color: look.accent, fontSize: `${look.knobCaptionFontHeight * 0.85}px` });
    element.setAttribute("aria-hidden", "true");
    return place(element, box);
}

// --- The panel ---------------------------------------------------------------------------
Object.assign(panel.style, { width: `${look.width}px`, height: `${look.height}px`, background: look.background });
look.texts.forEach(paintedText);

const divider = document.createElement("div");
divider.className = "divider";
Object.assign(divider.style, { position: "absolute", background: look.divider });
place(divider, { x: 22, y: look.dividerY - look.dividerThickness / 2, width: look.width - 44,
                 height: look.dividerThickness });

// --- MIDI learn ----------------------------------------------------------------------------
// A right-click (or a long press) on a knob or a selector opens its menu: learn the next
// controller that moves, or forget the one bound. A waiting control is framed; Escape or
// another click on it cancels.
const learn = new Bindings(parameters.map((p) => p.id));
const controls = new Map();   // parameter id -> the knob canvas or the select

const menu = document.createElement("div");
menu.id = "menu";
menu.setAttribute("role", "menu");
menu.hidden = true;
document.body.appendChild(menu);

function closeMenu() { menu.hidden = true; }

function showControlMenu(id, x, y) {
    menu.replaceChildren();
    const bound = learn.of(id);
    if (bound) {
        const header = document.createElement("div");
        header.className = "header";
        header.textContent = describeController(bound);
        menu.appendChild(header);
    }
    const item = (text, enabled, action) => {
        const button = document.createElement("button");
        button.type = "button";
        button.setAttribute("role", "menuitem");
        button.textContent = text;
        button.disabled = !enabled;
        button.addEventListener("click", () => { closeMenu(); action(); });
        menu.appendChild(button);
    };
    item("Learn MIDI controller", true, () => learn.startLearning(id));
    item("Forget MIDI controller", Boolean(bound), () => learn.forget(id));
    menu.hidden = false;
    const width = menu.offsetWidth, height = menu.offsetHeight;
    Object.assign(menu.style, { left: `${Math.min(x, window.innerWidth - width)}px`,
                                top: `${Math.min(y, window.innerHeight - height)}px` });
}

window.addEventListener("pointerdown", (e) => { if (!menu.contains(e.target)) closeMenu(); }, true);

function learnable(element, id) {
    controls.set(id, element);
    element.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        showControlMenu(id, e.clientX, e.clientY);
    });
    // While it waits, a click on the control cancels and does nothing else.
    element.addEventListener("pointerdown", (e) => {
        if (learn.learning === id && e.button === 0) {
            e.preventDefault();
            e.stopImmediatePropagation();
            learn.cancelLearning();
        }
    }, true);
    element.addEventListener("mousedown", (e) => { if (learn.learning === id) e.preventDefault(); });
}

learn.onChange = () => {
    for (const [id, element] of controls)
        element.classList.toggle("learning", learn.learning === id);
    showControllerList();
};

window.addEventListener("keydown", (e) => {
    if (e.key !== "Escape")
        return;
    closeMenu();
    if (learn.learning !== null)
        learn.cancelLearning();
});

// Knobs: a rotary control with its value below, dragged up or right to raise it.
function knob(k) {
    const index = indexOf[k.id];
    const p = parameters[index];
    const knobCaption = caption(k.caption, k.captionBox);
    const canvas = place(document.createElement("canvas"), k.knobBox);
    canvas.className = "knob";
    canvas.caption = knobCaption;
    const scale = pixelDensity;
    canvas.width = k.knobBox.width * scale;
    canvas.height = k.knobBox.height * scale;
    canvas.tabIndex = 0;
    canvas.setAttribute("role", "slider");
    canvas.setAttribute("aria-label", k.title);
    canvas.setAttribute("aria-valuemin", p.minimum);
    canvas.setAttribute("aria-valuemax", p.maximum);
    canvas.title = k.description;
    canvas.dataset.parameter = k.id;

    const draw = () => {
        const g = canvas.getContext("2d");
        g.setTransform(scale, 0, 0, scale, 0, 0);
        // As JUCE's rotary slider draws it: the area above the text box, 10 px in.
        const w = k.knobBox.width, h = k.knobBox.height - look.knobTextBoxHeight;
        g.clearRect(0, 0, w, k.knobBox.height);
        const radius = Math.min(w - 20, h - 20) / 2;
        const line = Math.min(8, radius * 0.5);
        const arc = radius - line / 2;
        const cx = w / 2, cy = h / 2;
        const start = Math.PI * 1.2, end = Math.PI * 2.8;
        const proportion = (values[index] - p.minimum) / (p.maximum - p.minimum);
        const angle = start + proportion * (end - start);
        g.lineCap = "round";
        g.lineWidth = line;
        g.strokeStyle = "rgba(64,80,92,0.9)";
        g.beginPath(); g.arc(cx, cy, arc, start - Math.PI / 2, end - Math.PI / 2); g.stroke();
        g.strokeStyle = look.knobFill;
        g.beginPath(); g.arc(cx, cy, arc, start - Math.PI / 2, angle - Math.PI / 2); g.stroke();
        g.fillStyle = look.accent;
        g.beginPath();
        g.arc(cx + arc * Math.sin(angle), cy - arc * Math.cos(angle), line, 0, 2 * Math.PI);
        g.fill();
        const boxX = (w - look.knobTextBoxWidth) / 2;
        g.strokeStyle = "rgba(255,255,255,0.7)";
        g.lineWidth = 1;
        g.strokeRect(boxX + 0.5, h + 0.5, look.knobTextBoxWidth - 1, look.knobTextBoxHeight - 1);
        g.fillStyle = look.knobText;
        g.font = "14px 'DejaVu Sans', Verdana, sans-serif";
        g.textAlign = "center";
        g.textBaseline = "middle";
        g.fillText(valueText(index), w / 2, h + look.knobTextBoxHeight / 2);
        canvas.setAttribute("aria-valuenow", values[index]);
        canvas.setAttribute("aria-valuetext", k.unit ? `${valueText(index)} ${k.unit}` : valueText(index));
    };
    listeners.push((changed) => changed === index && draw());
    draw();

    let drag = null;
    canvas.addEventListener("pointerdown", (e) => {
        canvas.setPointerCapture(e.pointerId);
        drag = { x: e.clientX, y: e.clientY, value: values[index] };
    });
    canvas.addEventListener("pointermove", (e) => {
        if (!drag)
            return;
        const moved = (e.clientX - drag.x) - (e.clientY - drag.y);
        setValue(index, drag.value + moved / 250 * (p.maximum - p.minimum));
    });
    canvas.addEventListener("pointerup", () => { drag = null; });
    canvas.addEventListener("dblclick", () => setValue(index, p.default));
    canvas.addEventListener("wheel", (e) => {
        e.preventDefault();
        setValue(index, values[index] - Math.sign(e.deltaY) * (p.maximum - p.minimum) / 50);
    });
    learnable(canvas, k.id);
    canvas.addEventListener("keydown", (e) => {
        const step = Math.max(p.step, (p.maximum - p.minimum) / 100);
        const by = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step }[e.key];
        if (by !== undefined) {
            e.preventDefault();
            e.stopPropagation();
            setValue(index, values[index] + by);
        }
    });
}
data.knobs.forEach(knob);

// The two waveform selectors.
for (const s of look.selectors) {
    const index = indexOf[s.id];
    const selectCaption = caption(s.caption, s.captionBox);
    selectCaption.style.justifyContent = "flex-start";
    const select = place(document.createElement("select"), s.box);
    select.caption = selectCaption;
    select.setAttribute("aria-label", `Oscillator ${s.id.slice(-1)} waveform`);
    select.dataset.parameter = s.id;
    data.waveformNames.forEach((name, i) => select.add(new Option(name, i)));
    select.value = String(values[index]);
    select.addEventListener("change", () => setValue(index, Number(select.value)));
    learnable(select, s.id);
    listeners.push((changed) => { if (changed === index) select.value = String(values[index]); });
}

// The factory presets: all 24 values of the sound, as the desktop's buttons set them.
const presetButtons = [];
for (const preset of data.presets) {
    const button = place(document.createElement("button"), preset.box);
    presetButtons.push(button);
    button.className = "preset";
    button.textContent = preset.name;
    button.style.background = look.presetButton;
    button.setAttribute("aria-label", `Load the ${preset.name} preset`);
    button.addEventListener("click", () => setAll(parameters.map((p) => preset.values[p.id])));
}

// The keyboard: 61 keys drawn as the desktop's, played by mouse, touch and computer keys.
const keyboard = look.keyboard;
const keyCanvas = place(document.createElement("canvas"), keyboard.box);
keyCanvas.className = "keyboard";
// On a phone the keyboard sits in a strip that scrolls sideways, clipped to its keys.
const keyStrip = document.createElement("div");
keyStrip.className = "strip";
const keyClip = document.createElement("div");
keyClip.className = "clip";
keyStrip.appendChild(keyClip);
keyCanvas.setAttribute("role", "application");
keyCanvas.setAttribute("aria-label", "Keyboard");
const keyScale = pixelDensity;
keyCanvas.width = keyboard.box.width * keyScale;
keyCanvas.height = keyboard.box.height * keyScale;
const isBlack = (note) => [1, 3, 6, 8, 10].includes(note % 12);
const notePositions = [0, 1 - 0.7 * 0.6, 1, 2 - 0.7 * 0.4, 2, 3, 4 - 0.7 * 0.7, 4, 5 - 0.7 * 0.5, 5, 6 - 0.7 * 0.3, 6];

function keyRange(note) {
    const at = (n) => (Math.floor(n / 12) * 7 + notePositions[n % 12]) * keyboard.whiteKeyWidth;
    const start = at(note) - at(keyboard.lowestKey);
    return [start, start + (isBlack(note) ? 0.7 : 1) * keyboard.whiteKeyWidth];
}

const held = new Map();   // what holds each sounding key: pointer ids and computer keys

function drawKeyboard() {
    const g = keyCanvas.getContext("2d");
    g.setTransform(keyScale, 0, 0, keyScale, 0, 0);
    const height = keyboard.box.height;
    // The whole strip is white, as JUCE's keyboard fills it; the brand sits on its free end.
    g.fillStyle = look.whiteKey;
    g.fillRect(0, 0, keyboard.box.width, height);
    for (const black of [false, true]) {
        for (let note = keyboard.lowestKey; note <= keyboard.highestKey; ++note) {
            if (isBlack(note) !== black)
                continue;
            const [x0, x1] = keyRange(note);
            const h = black ? height * 0.7 : height;
            g.fillStyle = black ? "#000" : look.whiteKey;
            g.fillRect(x0, 0, x1 - x0, h);
            if (held.has(note)) {
                g.fillStyle = look.keyDown;
                g.fillRect(x0, 0, x1 - x0, h);
            }
            if (!black) {
                g.strokeStyle = "rgba(0,0,0,0.35)";
                g.strokeRect(x0 + 0.5, 0.5, x1 - x0, h - 1);
                if (note % 12 === 0) {   // C keys are named, middle C (60) being C3
                    g.fillStyle = "#000";
                    g.font = "9px 'DejaVu Sans', Verdana, sans-serif";
                    g.textAlign = "center";
                    g.textBaseline = "bottom";
                    g.fillText(`C${Math.floor(note / 12) - 2}`, (x0 + x1) / 2, h - 2);
                }
            }
        }
    }
}

function press(note, by) {
    if (!held.has(note)) {
        held.set(note, new Set());
        noteOn(note);
    }
    held.get(note).add(by);
    drawKeyboard();
}

function release(note, by) {
    const holders = held.get(note);
    if (!holders)
        return;
    holders.delete(by);
    if (holders.size === 0) {
        held.delete(note);
        noteOff(note);
    }
    drawKeyboard();
}

function noteAt(x, y) {
    const candidates = [];
    for (let note = keyboard.lowestKey; note <= keyboard.highestKey; ++note) {
        const [x0, x1] = keyRange(note);
        if (x >= x0 && x < x1 && (!isBlack(note) || y < keyboard.box.height * 0.7))
            candidates.push(note);
    }
    return candidates.find(isBlack) ?? candidates[0];
}

const pointerNotes = new Map();
function pointerTo(e) {
    const rect = keyCanvas.getBoundingClientRect();   // on the screen, at the page's scale
    const note = noteAt((e.clientX - rect.left) * keyboard.box.width / rect.width,
                        (e.clientY - rect.top) * keyboard.box.height / rect.height);
    const before = pointerNotes.get(e.pointerId);
    if (note === before)
        return;
    if (before !== undefined)
        release(before, `pointer${e.pointerId}`);
    if (note === undefined) {
        pointerNotes.delete(e.pointerId);
        return;
    }
    pointerNotes.set(e.pointerId, note);
    press(note, `pointer${e.pointerId}`);
}
keyCanvas.addEventListener("pointerdown", (e) => { keyCanvas.setPointerCapture(e.pointerId); pointerTo(e); });
keyCanvas.addEventListener("pointermove", (e) => { if (pointerNotes.has(e.pointerId)) pointerTo(e); });
for (const type of ["pointerup", "pointercancel"]) {
    keyCanvas.addEventListener(type, (e) => {
        const note = pointerNotes.get(e.pointerId);
        pointerNotes.delete(e.pointerId);
        if (note !== undefined)
            release(note, `pointer${e.pointerId}`);
    });
}

function computerKey(e) {
    if (e.ctrlKey || e.altKey || e.metaKey || ["SELECT", "INPUT"].includes(document.activeElement?.tagName))
        return undefined;
    const offset = keyboard.computerKeys.indexOf(e.key.toLowerCase());
    return offset < 0 ? undefined : keyboard.computerKeysFirstNote + offset;
}
window.addEventListener("keydown", (e) => {
    const note = computerKey(e);
    if (note === undefined || e.repeat)
        return;
    e.preventDefault();
    press(note, `key${e.key.toLowerCase()}`);
});
window.addEventListener("keyup", (e) => {
    const note = computerKey(e);
    if (note !== undefined)
        release(note, `key${e.key.toLowerCase()}`);
});
window.addEventListener("blur", () => {
    for (const note of [...held.keys()]) {
        held.delete(note);
        noteOff(note);
    }
    drawKeyboard();
});
drawKeyboard();

// The brand block, painted over the keyboard's free end.
look.brand.forEach(paintedText);

// --- Playing settings --------------------------------------------------------------------
// The desktop's Playing page, built from the same table (editor/PlayingControls.h), kept in
// the browser's local storage (the page's; a plug-in's panel keeps nothing of its own, its
// instance has its settings); each setting reaches the plug-in as its state name and text.
const playingKey = "tarnovelle-playing";
const playing = Object.fromEntries(data.playing.map((c) => [c.name, c.default]));
try {
    const stored = asPluginPanel ? {} : JSON.parse(localStorage.getItem(playingKey) || "{}");
    for (const c of data.playing)
        if (typeof stored[c.name] === "string")
            playing[c.name] = stored[c.name];
} catch { /* a damaged entry: the defaults */ }
for (const c of data.playing)
    if (playing[c.name] !== c.default)
        send({ type: "playing", name: c.name, value: playing[c.name] });

function setPlaying(name, value) {
    playing[name] = value;
    const changed = Object.fromEntries(data.playing.filter((c) => playing[c.name] !== c.default)
        .map((c) => [c.name, playing[c.name]]));
    localStorage.setItem(playingKey, JSON.stringify(changed));
    send({ type: "playing", name, value });
}


const playingPage = document.getElementById("playingPage");
const playingList = playingPage.querySelector("div");
for (const c of data.playing) {
    const row = document.createElement("label");
    const caption = document.createElement("span");
    caption.textContent = c.title;
    row.append(caption);
    let input;
    if (c.kind === "number") {
        input = document.createElement("input");
        Object.assign(input, { type: "range", min: c.minimum, max: c.maximum, step: c.step,
                               value: Number(playing[c.name]) });
        const shown = document.createElement("output");
        const show = () => { shown.value = `${Number(input.value)}${c.unit ? " " + c.unit : ""}`; };
        show();
        input.setAttribute("aria-valuetext", shown.value);
        input.addEventListener("input", () => {
            show();
            input.setAttribute("aria-valuetext", shown.value);
            setPlaying(c.name, String(Number(input.value)));
        });
        row.append(input, shown);
    } else if (c.kind === "toggle") {
        input = document.createElement("input");
        Object.assign(input, { type: "checkbox", checked: playing[c.name] === "on" });
        input.addEventListener("change", () => setPlaying(c.name, input.checked ? "on" : "off"));
        row.prepend(input);
    } else {
        input = document.createElement("select");
        for (const choice of c.choices)
            input.append(new Option(choice.label, choice.word, false, choice.word === playing[c.name]));
        input.addEventListener("change", () => setPlaying(c.name, input.value));
        row.append(input);
    }
    input.name = c.name;
    playingList.append(row);
}
// The tuning: a Scala scale and keyboard mapping from files (read by the plug-in's own reader,
// in the page's module first, so that a bad file is refused here and changes nothing), or
// twelve equal steps; kept with the other settings.
const tuningKey = "tarnovelle-tuning";
const tuning = { scale: "", mapping: "" };
const tuningRow = document.createElement("label");
const tuningName = document.createElement("span");
const scaleInput = Object.assign(document.createElement("input"), { type: "file", accept: ".scl" });
const mappingInput = Object.assign(document.createElement("input"), { type: "file", accept: ".kbm" });
const equalButton = Object.assign(document.createElement("button"), { type: "button", textContent: "Equal" });
scaleInput.setAttribute("aria-label", "Load a Scala scale (.scl)");
mappingInput.setAttribute("aria-label", "Load a Scala keyboard mapping (.kbm)");
tuningRow.append(tuningName, scaleInput, mappingInput, equalButton);
playingList.append(tuningRow);

function showTuning() {
    const description = tuning.scale.split(/\r?\n/).find((line) => !line.startsWith("!"))?.trim();
    tuningName.textContent = tuning.scale ? `Tuning: ${description || "a Scala scale"}${tuning.mapping ? ", mapped" : ""}`
        : "Tuning: twelve equal steps (A4 = 440 Hz)";
}

function useTuning(scale, mapping, source) {
    const encode = (text) => new TextEncoder().encode(text);
    const refused = grid.checkTuning(encode(scale), encode(mapping));
    if (refused) {
        status(`${source} is not loaded: ${refused}.`);
        return false;
    }
    Object.assign(tuning, { scale, mapping });
    localStorage.setItem(tuningKey, JSON.stringify(tuning));
    send({ type: "tuning", scale: encode(scale), mapping: encode(mapping) });
    showTuning();
    return true;
}

for (const [input, part] of [[scaleInput, "scale"], [mappingInput, "mapping"]])
    input.addEventListener("change", async () => {
        const file = input.files[0];
        if (!file)
            return;
        const text = await file.text();
        if (part === "mapping" && !tuning.scale)
            status("Load a scale before its keyboard mapping.");
        else if (useTuning(part === "scale" ? text : tuning.scale, part === "mapping" ? text : tuning.mapping, file.name))
            status(`Loaded ${file.name}.`);
        input.value = "";
    });
equalButton.addEventListener("click", () => useTuning("", "", "Equal temperament"));
try {
    const stored = asPluginPanel ? null : JSON.parse(localStorage.getItem(tuningKey) || "null");
    if (stored && typeof stored.scale === "string" && typeof stored.mapping === "string" && stored.scale)
        useTuning(stored.scale, stored.mapping, "The kept tuning");
} catch { /* a damaged entry: twelve equal steps */ }
showTuning();

document.getElementById("playingButton").addEventListener("click", () => playingPage.showModal());

// --- Web MIDI: notes, wheels and controllers from every input -----------------------------
function midiMessage(e) {
    const [status, data1 = 0, data2 = 0] = e.data;
    const kind = status & 0xf0;
    // A learned controller moves its parameter over the travel of its knob.
    if (kind === 0xb0) {
        const moved = learn.handle((status & 0x0f) + 1, data1, data2);
        if (moved) {
            const index = indexOf[moved.parameter];
            setValue(index, grid.afterSettingNormalised(index, moved.normalised), { held: true });
        }
    }
    // Every channel message the synth reads (what a playing setting leaves off, it ignores).
    const wanted = kind >= 0x80 && kind <= 0xe0;
    if (!wanted)
        return;
    if (!node) {   // the first event starts the sound and is played as soon as it can be
        startAudio();
        send({ type: "midi", bytes: [status, data1, data2] });
        return;
    }
    // At the event's own time, one render quantum after it arrived: the events of a
    // burst keep their spacing to the sample.
    const stamp = context.getOutputTimestamp();
    const seconds = stamp.contextTime + (e.timeStamp - stamp.performanceTime) / 1000;
    const frame = Math.round(seconds * context.sampleRate) + 128;
    send({ type: "midi", bytes: [status, data1, data2], frame });
}
if (navigator.requestMIDIAccess) {
    navigator.requestMIDIAccess().then((access) => {
        const connect = () => access.inputs.forEach((input) => { input.onmidimessage = midiMessage; });
        connect();
        access.onstatechange = connect;
    }, () => {});
}

// --- Sounds in and out -------------------------------------------------------------------
// The desktop app's state files, read by the app's own reader (state.js), and written
// as the app writes them: "VC2!", the text's length (32-bit little-endian), the XML text
// and a terminating zero.
function stateFile() {
    const lines = parameters.map((p, i) => `  <PARAM id="${p.id}" value="${floatText(values[i])}"/>`);
    const text = `<?xml version="1.0" encoding="UTF-8"?>\n\n<PARAMETERS>\n${lines.join("\n")}\n</PARAMETERS>\n`;
    const xml = new TextEncoder().encode(text);
    const bytes = new Uint8Array(8 + xml.length + 1);
    bytes.set(new TextEncoder().encode("VC2!"), 0);
    new DataView(bytes.buffer).setUint32(4, xml.length + 1, true);
    bytes.set(xml, 8);
    return bytes;
}

function loadState(bytes) {
    setAll(grid.readState(bytes, values), { held: true });
}

document.getElementById("load").addEventListener("click", () => document.getElementById("file").click());
document.getElementById("file").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    if (!file)
        return;
    try {
        loadState(new Uint8Array(await file.arrayBuffer()));
        status(`Loaded ${file.name}.`);
    } catch (error) {
        status(`Could not load ${file.name}: ${error.message}.`);
    }
    e.target.value = "";
});
document.getElementById("save").addEventListener("click", () => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([stateFile()], { type: "application/octet-stream" }));
    link.download = "Tarnovelle.state";
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// A link to the sound: the 24 values after the page's address.
function linkHash() {
    return "#" + parameters.map((p, i) => `${p.id}=${floatText(values[i])}`).join("&");
}
let linkTimer = null;
function scheduleLinkUpdate() {
    if (asPluginPanel)
        return; // the host's page has an address of its own
    clearTimeout(linkTimer);
    linkTimer = setTimeout(() => history.replaceState(null, "", linkHash()), 300);
}
function readLink() {
    const pairs = new URLSearchParams(location.hash.slice(1));
    const found = parameters.map((p) => (pairs.has(p.id) ? Number(pairs.get(p.id)) : undefined));
    if (found.some((v) => v !== undefined))
        setAll(found.map((v, i) => (v === undefined ? values[i] : v)));
}
document.getElementById("share").addEventListener("click", async () => {
    history.replaceState(null, "", linkHash());
    try {
        await navigator.clipboard.writeText(location.href);
        status("The link to this sound is on the clipboard.");
    } catch {
        status("The link to this sound is in the address bar.");
    }
});
if (!asPluginPanel)
    readLink();
window.addEventListener("hashchange", readLink);

// The factory library, by category, as the desktop panel's menu lists it.
const soundMenu = document.getElementById("sounds");
const groups = new Map();
data.library.forEach((sound, i) => {
    if (!groups.has(sound.category)) {
        const group = document.createElement("optgroup");
        group.label = sound.category;
        groups.set(sound.category, group);
        soundMenu.appendChild(group);
    }
    const option = new Option(sound.name, String(i));
    option.title = sound.description;
    groups.get(sound.category).appendChild(option);
});
soundMenu.addEventListener("change", () => {
    const sound = data.library[Number(soundMenu.value)];
    if (sound) {
        setAll(parameters.map((p) => sound.values[p.id]));
        status(`${sound.category}: ${sound.name}. ${sound.description}.`);
    }
});

// The list of bindings, from the bar's "MIDI controllers..." button.
const controllerList = document.getElementById("controllerList");
function showControllerList() {
    if (!controllerList.open)
        return;
    const rows = controllerList.querySelector("ul");
    rows.replaceChildren();
    for (const b of learn.list) {
        const row = document.createElement("li");
        const name = parameters[indexOf[b.parameter]].name;
        row.textContent = `${describeController(b)}: ${name} `;
        const forget = document.createElement("button");
        forget.type = "button";
        forget.textContent = "Forget";
        forget.addEventListener("click", () => learn.forget(b.parameter));
        row.appendChild(forget);
        rows.appendChild(row);
    }
    controllerList.querySelector(".empty").hidden = learn.list.length > 0;
}
document.getElementById("controllers").addEventListener("click", () => {
    controllerList.showModal();
    showControllerList();
});
document.getElementById("forgetAll").addEventListener("click", () => learn.forgetAll());

fitToWindow();
window.addEventListener("resize", fitToWindow);

// For the tests and the curious: the panel's values and its state file, by parameter.
window.tarnovelle = {
    values: () => Object.fromEntries(parameters.map((p, i) => [p.id, values[i]])),
    stateFile,
    loadState,
    audio: () => ({ context, node }),
    heldNotes: () => [...held.keys()],
    midiMessage: (bytes) => midiMessage({ data: bytes, timeStamp: performance.now() }),
    playing: () => ({ ...playing }),
    tuning: () => ({ ...tuning }),
    useTuning,
    bindings: () => learn.list.map((b) => ({ ...b })),
    learning: () => learn.learning,
    ready: true,
};
