// Reading the desktop app's saved states in the page: the same rules, step by step, as the
// plug-in's own loading (its block checks, JUCE's XML reader and number reader), so that a
// state file gives the page exactly the 24 values it gives the app; the values land on the
// parameters' grid through the plug-in's own code, in the engine's module (`grid`).
// tests/data/state-cases.tsv holds both to the bit.
//
// readState(bytes, parameters, current, grid): the values after loading `bytes` over
// `current` (both in the order of `parameters`, the panel data's table), or a NotAState
// error when the bytes are not a saved state of Tarnovelle (then nothing changes). `grid`
// gives afterSetting(index, value) and heldDefault(index).

const f32 = Math.fround;

export class NotAState extends Error {
    constructor() {
        super("this file is not a saved state of Tarnovelle");
    }
}

// --- The block and its text ----------------------------------------------------------------
const MAGIC = 0x21324356; // "VC2!"
const MAXIMUM_TAGS = 1024; // past this many '<' the reader's nesting could exhaust the stack
const MAXIMUM_ELEMENTS = 256; // elements once loaded, the added parameter children included

// Where the root element begins: past the prolog's declaration, instructions, comments and
// document type; -1 when there is none.
function rootElementStart(text) {
    for (let i = 0; ;) {
        i = text.indexOf("<", i);
        if (i < 0 || i + 1 >= text.length)
            return -1;
        const comment = text.startsWith("<!--", i);
        if (!comment && text[i + 1] !== "?" && text[i + 1] !== "!")
            return i;
        const closing = comment ? "-->" : text[i + 1] === "?" ? "?>" : ">";
        const close = text.indexOf(closing, i + (comment ? 4 : 2));
        if (close < 0)
            return -1;
        i = close + closing.length;
    }
}

function blockText(bytes) {
    if (bytes.length <= 8)
        throw new NotAState();
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (view.getUint32(0, true) !== MAGIC)
        throw new NotAState();
    const declared = view.getInt32(4, true);
    if (declared <= 0)
        throw new NotAState();
    const textBytes = bytes.subarray(8, 8 + Math.min(bytes.length - 8, declared));
    let text;
    try {
        // Strict UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF), a leading
        // byte order mark kept as a character.
        text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(textBytes);
    } catch {
        throw new NotAState();
    }
    const root = rootElementStart(text);
    if (root >= 0 && text.indexOf("<?", root) >= 0)
        throw new NotAState(); // an instruction inside the root: the reader would never finish
    if (text.includes("<!DOCTYPE") || text.split("<").length - 1 > MAXIMUM_TAGS)
        throw new NotAState();
    // Entities JUCE's reader runs past the end of its text with: a hexadecimal reference not
    // closed by ';' within eight digits, and an entity whose name reads again as elements.
    if (text.includes("&<") || /&#[xX](?![0-9A-Fa-f]{0,8};)/.test(text))
        throw new NotAState();
    const end = text.indexOf("\0");
    return end < 0 ? text : text.slice(0, end); // the text ends at a zero byte
}

// --- JUCE's XML reader, as far as a state's elements and attributes go --------------------
// Works on code points; past the end every character reads as 0.
const ch = (s) => s.codePointAt(0);
const LT = ch("<"), GT = ch(">"), SLASH = ch("/"), BANG = ch("!"), QUERY = ch("?"), EQUALS = ch("=");
const AMP = ch("&"), SEMI = ch(";"), HASH = ch("#"), DASH = ch("-"), QUOTE = ch('"'), APOS = ch("'");
const isSpace = (c) => c === 32 || (c >= 9 && c <= 13);
const isDigit = (c) => c >= 48 && c <= 57;
// Letters, digits, '_', '-', ':' and '.'; JUCE asks the C library for anything past U+009F,
// which in the "C" locale the plug-in runs in counts nothing there as a letter or digit.
const isIdentifierChar = (c) =>
    (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || isDigit(c) || c === 95 || c === 45 || c === 58 || c === 46;
const hexValue = (c) => (isDigit(c) ? c - 48 : c >= 97 && c <= 102 ? c - 87 : c >= 65 && c <= 70 ? c - 55 : -1);
const upper = (c) => (c >= 97 && c <= 122 ? c - 32 : c);

function textOf(codes, start, end) {
    return String.fromCodePoint(...codes.slice(start, end));
}

function charFromCode(code) {
    if (code === 0)
        return "";
    if (code > 0x10ffff)
        return "\ufffd"; // not a character: reads as nothing a state uses
    return String.fromCodePoint(code);
}

class XmlReader {
    constructor(text) {
        this.codes = Array.from(text, ch);
        this.input = 0;
        this.outOfData = false;
        this.errorOccurred = false;
    }

    at(offset = 0) {
        const i = this.input + offset;
        return i < this.codes.length ? this.codes[i] : 0;
    }

    startsWith(text, offset = 0, ignoreCase = false) {
        for (let k = 0; k < text.length; ++k) {
            const a = this.at(offset + k), b = text.charCodeAt(k);
            if (ignoreCase ? upper(a) !== upper(b) : a !== b)
                return false;
        }
        return true;
    }

    // How far ahead `text` starts, before the text's end; -1 when it does not.
    indexOf(text) {
        for (let i = this.input; i < this.codes.length; ++i) {
            let k = 0;
            while (k < text.length && this.codes[i + k] === text.charCodeAt(k))
                ++k;
            if (k === text.length)
                return i - this.input;
        }
        return -1;
    }

    // Past the opening's length, then past the next `closing`; false when none follows
    // (the input is then left after the opening).
    skipPast(openingLength, closing) {
        this.input += openingLength;
        const close = this.indexOf(closing);
        if (close < 0)
            return false;
        this.input += close + closing.length;
        return true;
    }

    error(carryOn) {
        this.errorOccurred = this.errorOccurred || !carryOn;
    }

    readNextChar() {
        const c = this.at();
        if (c === 0)
            this.outOfData = true;
        else
            ++this.input;
        return c;
    }

    endOfToken() {
        let end = this.input;
        while (isIdentifierChar(end < this.codes.length ? this.codes[end] : 0))
            ++end;
        return end;
    }

    parseDocument() {
        if (this.codes.length === 0)
            return null;
        this.skipNextWhiteSpace();
        if (this.startsWith("<?xml")) {
            if (!this.skipPast(0, "?>"))
                return null; // a declaration that never ends
            this.skipNextWhiteSpace();
        }
        const root = this.readNextElement(true);
        return this.errorOccurred ? null : root;
    }

    skipNextWhiteSpace() {
        for (;;) {
            while (isSpace(this.at()))
                ++this.input;
            if (this.at() === 0) {
                this.outOfData = true;
                return;
            }
            if (this.at() !== LT)
                return;
            const comment = this.at(1) === BANG && this.at(2) === DASH && this.at(3) === DASH;
            if (!comment && this.at(1) !== QUERY)
                return;
            if (!(comment ? this.skipPast(4, "-->") : this.skipPast(2, "?>"))) {
                this.outOfData = true;
                return;
            }
        }
    }

    readQuotedString() {
        let result = "";
        const quote = this.readNextChar();
        while (!this.outOfData) {
            const c = this.readNextChar();
            if (c === quote)
                break;
            --this.input; // as JUCE does, also after the end: back onto the last character
            if (c === AMP) {
                result += this.readEntity();
                continue;
            }
            const start = this.input;
            for (;;) {
                const character = this.at();
                if (character === quote) {
                    result += textOf(this.codes, start, this.input);
                    ++this.input;
                    return result;
                }
                if (character === AMP) {
                    result += textOf(this.codes, start, this.input);
                    break;
                }
                if (character === 0) {
                    this.error(false); // unmatched quotes
                    this.outOfData = true;
                    break;
                }
                ++this.input;
            }
        }
        return result;
    }

    readEntity() {
        ++this.input;
        for (const [name, text] of [["amp;", "&"], ["quot;", '"'], ["apos;", "'"], ["lt;", "<"], ["gt;", ">"]]) {
            if (this.startsWith(name, 0, true)) {
                this.input += name.length;
                return text;
            }
        }
        if (this.at() === HASH) {
            let code = 0n; // JUCE adds up any characters here, in 64 bits
            ++this.input;
            if (this.at() === ch("x") || this.at() === ch("X")) {
                ++this.input;
                let digits = 0;
                while (this.at() !== SEMI) {
                    const value = hexValue(this.at());
                    if (value < 0 || ++digits > 8) {
                        this.error(true); // illegal escape sequence
                        break;
                    }
                    code = code * 16n + BigInt(value);
                    ++this.input;
                }
                ++this.input;
            } else if (isDigit(this.at())) {
                let digits = 0;
                for (;;) {
                    const c = this.at();
                    if (c === 0) {
                        this.error(true); // unexpected end of input
                        return "";
                    }
                    if (c === SEMI)
                        break;
                    if (++digits > 12) {
                        this.error(true); // illegal escape sequence
                        break;
                    }
                    code = code * 10n + BigInt(c - 48);
                    ++this.input;
                }
                ++this.input;
            } else {
                this.error(true); // illegal escape sequence
                return "&";
            }
            return charFromCode(Number(BigInt.asUintN(32, code))); // a 32-bit character code
        }
        const close = this.indexOf(";");
        if (close < 0) {
            this.outOfData = true;
            return "&";
        }
        // An entity of no document type (a state may have none): its own name.
        const name = textOf(this.codes, this.input, this.input + close);
        this.input += close + 1;
        this.error(true); // unknown entity
        return name;
    }

    readNextElement(alsoParseSubElements) {
        this.skipNextWhiteSpace();
        if (this.outOfData || this.at() !== LT)
            return null;
        ++this.input;
        let end = this.endOfToken();
        if (end === this.input) {
            this.skipNextWhiteSpace();
            end = this.endOfToken();
            if (end === this.input) {
                this.error(false); // tag name missing
                return null;
            }
        }
        const node = { tag: textOf(this.codes, this.input, end), attributes: [], children: [] };
        this.input = end;
        for (;;) {
            this.skipNextWhiteSpace();
            const c = this.at();
            if (c === SLASH && this.at(1) === GT) {
                this.input += 2;
                break;
            }
            if (c === GT) {
                ++this.input;
                if (alsoParseSubElements)
                    this.readChildElements(node);
                break;
            }
            if (isIdentifierChar(c)) {
                const nameEnd = this.endOfToken();
                const name = textOf(this.codes, this.input, nameEnd);
                this.input = nameEnd;
                this.skipNextWhiteSpace();
                if (this.readNextChar() === EQUALS) {
                    this.skipNextWhiteSpace();
                    if (this.at() === QUOTE || this.at() === APOS) {
                        node.attributes.push({ name, value: this.readQuotedString() });
                        continue;
                    }
                } else {
                    this.error(false); // expected '=' after the attribute's name
                    return node;
                }
            } else if (!this.outOfData) {
                this.error(false); // illegal character
            }
            break;
        }
        return node;
    }

    readChildElements(parent) {
        for (;;) {
            const beforeWhiteSpace = this.input;
            this.skipNextWhiteSpace();
            if (this.outOfData) {
                this.error(false); // unmatched tags
                return;
            }
            if (this.at() === LT) {
                if (this.at(1) === SLASH) {
                    const close = this.indexOf(">");
                    if (close >= 0)
                        this.input += close + 1;
                    return;
                }
                if (this.at(1) === BANG && this.startsWith("[CDATA[", 2)) {
                    this.input += 9;
                    for (;;) {
                        if (this.at() === 0) {
                            this.error(false); // unterminated CDATA section
                            this.outOfData = true;
                            break;
                        }
                        if (this.at() === ch("]") && this.at(1) === ch("]") && this.at(2) === GT) {
                            this.input += 3;
                            break;
                        }
                        ++this.input;
                    }
                } else {
                    const child = this.readNextElement(true);
                    if (!child)
                        return;
                    parent.children.push(child);
                }
                continue;
            }
            // Text: it makes no element of a state, but entities in it may.
            this.input = beforeWhiteSpace;
            for (;;) {
                const c = this.at();
                if (c === LT) {
                    if (this.at(1) === BANG && this.at(2) === DASH && this.at(3) === DASH) {
                        if (!this.skipPast(4, "-->")) {
                            this.error(false); // unterminated comment
                            this.outOfData = true;
                            return;
                        }
                        continue;
                    }
                    break;
                }
                if (c === 0) {
                    this.error(false); // unmatched tags
                    this.outOfData = true;
                    return;
                }
                if (c === AMP) {
                    // Text, whatever it stands for (an entity that would read as elements,
                    // "&<...;", is refused before reading).
                    this.readEntity();
                    continue;
                }
                while (this.at() !== LT && this.at() !== AMP && this.at() !== 0)
                    ++this.input;
            }
        }
    }
}

// --- Numbers as JUCE reads them ----------------------------------------------------------
// An exponent of more than five significant digits is past every double either way; the
// plug-in writes it as 99999 before reading (its reader keeps the exponent in an int).
function withBoundedExponent(text) {
    let p = 0;
    const at = (i) => (i < text.length ? text.charCodeAt(i) : 0);
    while (isSpace(at(p)))
        ++p;
    if (at(p) === DASH || at(p) === ch("+"))
        ++p;
    for (let point = false; isDigit(at(p)) || (at(p) === ch(".") && !point); ++p)
        point = point || at(p) === ch(".");
    if (at(p) !== ch("e") && at(p) !== ch("E"))
        return text;
    ++p;
    if (at(p) === DASH || at(p) === ch("+"))
        ++p;
    while (at(p) === ch("0"))
        ++p;
    const digits = p;
    while (isDigit(at(p)))
        ++p;
    return p - digits <= 5 ? text : text.slice(0, digits) + "99999" + text.slice(p);
}

// JUCE's String::getDoubleValue: at most 18 significant digits (zeros after the point
// count), the rest dropped, then the C library's conversion of what it kept.
function readDouble(text) {
    let i = 0;
    const at = (k) => (k < text.length ? text[k] : "");
    while (isSpace(text.charCodeAt(i)))
        ++i;
    let buffer = "";
    let negative = false;
    if (at(i) === "-") {
        negative = true;
        buffer = "-";
        ++i;
    } else if (at(i) === "+") {
        ++i;
    }
    if (at(i) === "n" || at(i) === "N")
        return /^[aA][nN]/.test(text.slice(i + 1, i + 3)) ? NaN : 0;
    if (at(i) === "i" || at(i) === "I")
        return /^[nN][fF]/.test(text.slice(i + 1, i + 3)) ? (negative ? -Infinity : Infinity) : 0;

    const maximumDigits = 18;
    let digits = 0, extraExponent = 0, point = false, leadingZeros = false;
    for (;;) {
        const c = at(i);
        if (c >= "0" && c <= "9") {
            ++i;
            if (point ? digits >= maximumDigits : digits >= maximumDigits && ++extraExponent)
                continue;
            if (!point && digits === 0 && c === "0") {
                leadingZeros = true;
                continue;
            }
            buffer += c;
            ++digits;
        } else if (!point && c === ".") {
            ++i;
            buffer += ".";
            point = true;
        } else {
            break;
        }
    }
    if (!leadingZeros && digits === 0)
        return 0;

    // Three exponent digits, as JUCE writes them (a larger exponent writes a character
    // past '9' first, where the C library's reading stops).
    const exponentDigits = (e) =>
        String.fromCharCode(48 + Math.trunc(e / 100), 48 + Math.trunc((e % 100) / 10), 48 + (e % 10));
    if (at(i) === "e" || at(i) === "E") {
        buffer += "e";
        ++i;
        let positive = true;
        if (at(i) === "-") {
            positive = false;
            ++i;
        } else if (at(i) === "+") {
            ++i;
        }
        let exponent = 0;
        while (at(i) >= "0" && at(i) <= "9") {
            const digit = at(i++).charCodeAt(0) - 48;
            if (digit !== 0 || exponent !== 0)
                exponent = exponent * 10 + digit;
        }
        exponent = extraExponent + (positive ? exponent : -exponent);
        if (exponent < 0) {
            if (exponent < -307 - 1)
                return negative ? -0 : 0;
            buffer += "-";
            exponent = -exponent;
        } else if (exponent > 308 + 1) {
            return negative ? -Infinity : Infinity;
        }
        buffer += exponentDigits(exponent);
    } else if (extraExponent > 0) {
        buffer += "e" + exponentDigits(extraExponent);
    }
    const value = parseFloat(buffer); // the longest number at the start, as strtod reads it
    return Number.isNaN(value) ? 0 : value;
}

// --- Loading -------------------------------------------------------------------------------
function elementsOf(node) {
    return 1 + node.children.reduce((n, child) => n + elementsOf(child), 0);
}

const firstAttribute = (node, name) => node.attributes.find((a) => a.name === name);

export function readState(bytes, parameters, current, grid) {
    const root = new XmlReader(blockText(bytes)).parseDocument();
    if (!root || root.tag.length !== 10 || ![...root.tag].every((c, i) => upper(ch(c)) === "PARAMETERS".charCodeAt(i)))
        throw new NotAState();
    const pending = [root];
    while (pending.length) {
        const node = pending.pop();
        if (node.attributes.some((a) => a.name.startsWith("base64:")))
            throw new NotAState(); // binary data: never in a state
        pending.push(...node.children);
    }
    const named = new Set(root.children.map((child) => firstAttribute(child, "id")?.value ?? ""));
    const missing = parameters.filter((p) => !named.has(p.id)).length;
    if (elementsOf(root) + missing > MAXIMUM_ELEMENTS)
        throw new NotAState();

    // Every child that names a parameter sets it, in the order of the text; a parameter
    // named by none keeps its value. A value the parameter already holds changes nothing.
    const values = current.map((v) => f32(v));
    for (const child of root.children) {
        const index = parameters.findIndex((p) => p.id === (firstAttribute(child, "id")?.value ?? ""));
        if (index < 0)
            continue;
        const text = firstAttribute(child, "value")?.value;
        let value = text === undefined ? NaN : f32(readDouble(withBoundedExponent(text)));
        if (Number.isNaN(value)) // no value, or not a number: the default
            value = grid.heldDefault(index);
        if (value !== values[index])
            values[index] = grid.afterSetting(index, value);
    }
    return values;
}
