// The page's glue script (page.js) under node, on a page of stand-ins: the
// canvas, the document and the program's exports. What it hands the page
// machine for each key event (the event's code and key as NUL-ended UTF-8
// in the buffers the program names, the modifiers held as bits), whether it
// keeps the browser's own action and wakes the waiting program, and that no
// key goes down before the program runs or after it ended.
// Usage: node page_glue_test.js PATH/TO/page.js
"use strict";

const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

// ---- The page around the script. ----
function Element() {
  return {
    listeners: {},
    addEventListener(type, listener) {
      this.listeners[type] = listener;
    },
    dataset: { program: "crewapp" },
    style: {},
    classList: { toggle() {}, contains: () => false, add() {} },
    parentElement: { clientWidth: 1440, classList: { toggle() {} } },
    textContent: "",
    getContext() {
      return { putImageData() {} };
    },
    focus() {},
    appendChild() {},
    value: "",
  };
}
const elements = {};
for (const id of ["appgen-screen", "appgen-status", "appgen-files", "appgen-input", "appgen-reader",
  "appgen-touch-keys", "appgen-problem"])
  elements[id] = Element();
const canvas = elements["appgen-screen"];
const input = elements["appgen-input"]; // the touch keyboard's element
const page = {
  document: {
    getElementById: (id) => elements[id],
    createElement: () => Element(),
    body: Element(),
    baseURI: "http://localhost/",
    documentElement: Element(),
  },
  location: { protocol: "http:" },
  WebAssembly: {},
  innerHeight: 900,
  listeners: {},
  addEventListener(type, listener) {
    this.listeners[type] = listener;
  },
  requestAnimationFrame() {},
  performance: { now: () => 0 },
  setTimeout,
  TextEncoder,
  console,
};
page.window = page;
vm.createContext(page);
vm.runInContext(fs.readFileSync(process.argv[2], "utf8"), page, { filename: "page.js" });

// ---- The program's exports, as page.cpp defines them. ----
const kRoom = 16; // the size of each key text buffer
const kTextAt = [64, 128]; // where the code (0) and the key (1) are written
const Module = page.Module;
Module.HEAPU8 = new Uint8Array(256).fill(0xee); // nothing the glue did not write is NUL
Module._appgen_page_key_room = () => kRoom;
Module._appgen_page_key_text = (which) => kTextAt[which & 1];
const handed = []; // { code, key, held } for each call
let takes = true; // what the machine answers: whether the key was one of its own
Module._appgen_page_key = (held) => {
  const text = (which) => Array.from(Module.HEAPU8.subarray(kTextAt[which], kTextAt[which] + kRoom));
  handed.push({ code: text(0), key: text(1), held });
  return takes ? 1 : 0;
};

/* The bytes of a key text buffer: the UTF-8 of text, then NULs to the end. */
function TextBytes(text) {
  const bytes = Array.from(new TextEncoder().encode(text)).slice(0, kRoom - 1);
  return bytes.concat(new Array(kRoom - bytes.length).fill(0));
}

function KeyDown(fields) {
  const event = {
    code: "",
    key: "",
    ctrlKey: false,
    altKey: false,
    isComposing: false,
    states: [],
    prevented: false,
    getModifierState(name) {
      return this.states.includes(name);
    },
    preventDefault() {
      this.prevented = true;
    },
  };
  Object.assign(event, fields);
  (fields.on || canvas).listeners.keydown(event);
  return event;
}

/* What the glue hands down for a touch keyboard's events, each { type, ... } dispatched on its element. */
function TouchTyping(events) {
  handed.length = 0;
  for (const fields of events) {
    if (fields.type === "keydown") KeyDown(Object.assign({ on: input }, fields));
    else input.listeners[fields.type](Object.assign({ isComposing: false }, fields));
  }
  const text = (bytes) => new TextDecoder().decode(Uint8Array.from(bytes.filter((b) => b !== 0)));
  return handed.map((call) => [text(call.code), text(call.key)]);
}

/* Whether a program waiting with no time limit was woken by now. */
async function Woken(wait) {
  return Promise.race([wait.then(() => true), new Promise((resolve) => setImmediate(() => resolve(false)))]);
}

async function Main() {
  const AppgenPage = page.AppgenPage;

  KeyDown({ code: "KeyA", key: "a" });
  assert.strictEqual(handed.length, 0, "a key before the program runs goes nowhere");
  Module.onRuntimeInitialized();

  const kCases = [
    { what: "a letter", event: { code: "KeyA", key: "a" }, held: 0 },
    { what: "Ctrl", event: { code: "KeyC", key: "c", ctrlKey: true }, held: 1 },
    { what: "Alt", event: { code: "KeyX", key: "x", altKey: true }, held: 2 },
    {
      what: "AltGr, reported as Ctrl+Alt too",
      event: { code: "KeyQ", key: "@", ctrlKey: true, altKey: true, states: ["AltGraph"] },
      held: 7,
    },
    { what: "Num Lock on", event: { code: "Numpad7", key: "7", states: ["NumLock"] }, held: 8 },
    { what: "a character beyond ASCII, as UTF-8", event: { code: "Semicolon", key: "\u00e9" }, held: 0 },
    { what: "no code, as some on-screen keyboards send", event: { code: "", key: "b" }, held: 0 },
    { what: "a text longer than the room, cut", event: { code: "KeyA", key: "Unidentified-and-more" }, held: 0 },
    { what: "a key the machine leaves to the browser", event: { code: "F5", key: "F5" }, held: 0, leftAlone: true },
  ];
  for (const c of kCases) {
    takes = !c.leftAlone;
    handed.length = 0;
    const wait = AppgenPage.wait(-1);
    const event = KeyDown(c.event);
    assert.strictEqual(handed.length, 1, c.what + ": handed down once");
    assert.deepStrictEqual(handed[0].code, TextBytes(c.event.code), c.what + ": the code");
    assert.deepStrictEqual(handed[0].key, TextBytes(c.event.key), c.what + ": the key");
    assert.strictEqual(handed[0].held, c.held, c.what + ": the modifiers");
    assert.strictEqual(event.prevented, !c.leftAlone, c.what + ": the browser's own action kept");
    assert.strictEqual(await Woken(wait), !c.leftAlone, c.what + ": the waiting program woken");
  }

  // A touch keyboard's forms of typing: each reaches the machine as the keys a PC keyboard would send.
  const kTouchCases = [
    {
      what: "text in an input event after an unnamed key (Android: key Unidentified, keyCode 229)",
      events: [
        { type: "keydown", code: "", key: "Unidentified", keyCode: 229 },
        { type: "input", inputType: "insertText", data: "hi" },
      ],
      keys: [["", "h"], ["", "i"]],
    },
    {
      what: "Enter and Backspace by their names, with no code",
      events: [
        { type: "keydown", code: "", key: "Enter" },
        { type: "keydown", code: "", key: "Backspace" },
      ],
      keys: [["", "Enter"], ["", "Backspace"]],
    },
    {
      what: "a line break and a deletion as input events only",
      events: [
        { type: "input", inputType: "insertLineBreak", data: null },
        { type: "input", inputType: "deleteContentBackward", data: null },
      ],
      keys: [["", "Enter"], ["", "Backspace"]],
    },
    {
      what: "a composition typed as it grows, a corrected letter taken back, nothing twice at its end",
      events: [
        { type: "compositionstart", data: "" },
        { type: "compositionupdate", data: "Vi" },
        { type: "input", inputType: "insertCompositionText", data: "Vi", isComposing: true },
        { type: "compositionupdate", data: "Vex" },
        { type: "compositionend", data: "Vexa" },
        { type: "input", inputType: "insertCompositionText", data: "Vexa" },
      ],
      keys: [["", "V"], ["", "i"], ["", "Backspace"], ["", "e"], ["", "x"], ["", "a"]],
    },
    {
      what: "an accented letter, as one character",
      events: [{ type: "input", inputType: "insertText", data: "\u00e9" }],
      keys: [["", "\u00e9"]],
    },
  ];
  takes = true;
  for (const c of kTouchCases) assert.deepStrictEqual(TouchTyping(c.events), c.keys, c.what);

  handed.length = 0;
  KeyDown({ code: "KeyA", key: "a", isComposing: true });
  assert.strictEqual(handed.length, 0, "a key of a composition in progress goes nowhere");

  // Leaving asks first while typed answers are unsaved, and not after the end.
  function Leave() {
    const event = { prevented: false, returnValue: undefined, preventDefault() { this.prevented = true; } };
    page.listeners.beforeunload(event);
    return event.prevented;
  }
  assert.strictEqual(Leave(), true, "leaving with typed answers asks first");

  // A lone Alt is kept from the browser (its menu bar) and goes nowhere.
  handed.length = 0;
  assert.strictEqual(KeyDown({ code: "AltLeft", key: "Alt", altKey: true }).prevented, true, "a lone Alt kept");
  assert.strictEqual(handed.length, 0, "a lone Alt handed down");

  AppgenPage.end(255, true);
  assert.strictEqual(Leave(), false, "leaving after the end asks");
  assert.strictEqual(
    elements["appgen-status"].textContent,
    "crewapp has ended (stopped by Ctrl+C). Reload the page to start again."
  );
  KeyDown({ code: "KeyA", key: "a" });
  assert.strictEqual(handed.length, 0, "a key after the end goes nowhere");
  console.log("page.js: every key case passed");
}

Main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
