// The page's glue between the browser and the program's page machine: the
// canvas and its scaling, the one way in for keys (AppgenPage.press, which
// the keyboard's listener, the touch keyboard's input and the touch key row
// call), the screen as text for screen readers, the square wave, the
// application files (download and POST), leaving with unsaved answers, the
// end, and a failure to start said in words. Loaded before the program's
// own script, which finds its settings in Module and calls AppgenPage.
"use strict";

var AppgenPage = (function () {
  const canvas = document.getElementById("appgen-screen");
  const context = canvas.getContext("2d", { alpha: false });
  const status = document.getElementById("appgen-status");
  const fileList = document.getElementById("appgen-files");
  const program = canvas.dataset.program;
  const input = document.getElementById("appgen-input"); // the touch keyboard's target, off-screen
  const reader = document.getElementById("appgen-reader"); // the screen's rows as text, a live region
  const touchKeys = document.getElementById("appgen-touch-keys");
  const problem = document.getElementById("appgen-problem");

  const page = {
    ended: false,
    exitCode: null,
    firstFrameAt: null, // performance.now() when the first picture reached the canvas
    presents: 0, // pictures put on the canvas
    paletteFrames: [], // performance.now() of each palette frame, the last kKeptFrames
    paletteFrameCount: 0, // palette frames made
    // Of each palette frame (the last kKeptFrames), whether it changed the
    // picture: one that did not looks the same as the frame before it.
    paletteFrameDrawn: [],
    // Each display refresh that put a picture on the canvas: its
    // requestAnimationFrame time and how many palette frames had been made by then.
    refreshes: [],
    unsaved: false, // a character typed since the last file the program saved
    files: [], // { name, bytes, url, sent }
    soundStarted: false, // browsers let sound start only after a key
  };
  const kKeptFrames = 4096;

  // ---- The picture: drawn at the browser's next display frame. ----
  let picture = null; // the machine's RGBA picture, read where it lies in the program's memory
  let dirty = null; // rows [top, bottom) and columns [left, right) not yet on the canvas
  let drawPending = false;

  function present(time) {
    drawPending = false;
    if (dirty === null) return;
    if (page.refreshes.length >= kKeptFrames) page.refreshes.shift();
    page.refreshes.push({ time: time, paletteFrames: page.paletteFrameCount });
    context.putImageData(picture, 0, 0, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    dirty = null;
    page.presents++;
    if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
  }

  // The machine's picture is width x height pixels: the canvas takes its size
  // from it (the page's markup gives the same size, for the layout before the
  // program has loaded).
  page.draw = function (rgba, width, height, x, y, w, h) {
    if (page.paletteFrameDrawn.length) page.paletteFrameDrawn[page.paletteFrameDrawn.length - 1] = true;
    if (picture === null) {
      picture = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4), width, height);
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fit();
      }
    }
    if (dirty === null) dirty = { left: x, top: y, right: x + w, bottom: y + h };
    else {
      dirty.left = Math.min(dirty.left, x);
      dirty.top = Math.min(dirty.top, y);
      dirty.right = Math.max(dirty.right, x + w);
      dirty.bottom = Math.max(dirty.bottom, y + h);
    }
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(present);
    }
  };

  page.paletteFrame = function () {
    if (page.paletteFrames.length >= kKeptFrames) page.paletteFrames.shift();
    page.paletteFrames.push(performance.now());
    page.paletteFrameCount++;
    if (page.paletteFrameDrawn.length >= kKeptFrames) page.paletteFrameDrawn.shift();
    page.paletteFrameDrawn.push(false);
  };

  // ---- Scaling: whole multiples of the picture in device pixels where they fit. ----
  // A touch screen in landscape takes the whole width; in portrait the
  // picture stays readable (one CSS pixel per pixel) and its frame scrolls
  // sideways. Elsewhere the picture is a whole number of device pixels per
  // pixel, so at 125 % or 150 % every dot is as wide as every other; below
  // one device pixel per pixel it takes the width there is.
  function fit() {
    const width = canvas.width, height = canvas.height;
    const ratio = window.devicePixelRatio || 1;
    const touch = document.documentElement.classList.contains("appgen-touch");
    const portrait = window.innerHeight > window.innerWidth;
    const frame = canvas.parentElement;
    const room = frame.clientWidth;
    const tall = window.innerHeight - 120;
    let cssWidth = null, crisp = false;
    if (touch && portrait && room < width) cssWidth = width;
    else if (touch && room < width * 2) cssWidth = room;
    else {
      // A low window scrolls rather than blur the picture.
      const scale = Math.max(Math.min(Math.floor((room * ratio) / width), Math.floor((tall * ratio) / height)),
        room * ratio >= width ? 1 : 0);
      if (scale >= 1) {
        cssWidth = (width * scale) / ratio;
        crisp = true;
      } else cssWidth = room;
    }
    crisp = crisp || Number.isInteger((cssWidth * ratio) / width);
    canvas.style.width = cssWidth + "px";
    canvas.style.height = (cssWidth * height) / width + "px";
    frame.classList.toggle("appgen-scrolls", cssWidth > room);
    // Whole multiples keep every pixel square and sharp; other sizes would
    // drop or double pixels unevenly and break the glyphs' strokes, so the
    // browser blends them.
    canvas.classList.toggle("appgen-reduced", !crisp);
  }
  window.addEventListener("resize", fit);
  // Moving to a display of another density changes devicePixelRatio without a resize.
  function watchDensity() {
    if (!window.matchMedia) return;
    const query = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    const changed = function () {
      fit();
      watchDensity();
    };
    if (query.addEventListener) query.addEventListener("change", changed, { once: true });
  }
  // A touch screen shows the key row and scales for a phone.
  function touched() {
    if (document.documentElement.classList.contains("appgen-touch")) return;
    document.documentElement.classList.add("appgen-touch");
    fit();
  }
  if (window.matchMedia && window.matchMedia("(pointer: coarse)").matches) touched();
  watchDensity();
  fit();

  // ---- Waiting: the program sleeps until a key or the time it asked for. ----
  let wake = null;
  page.wait = function (ms) {
    return new Promise(function (resolve) {
      wake = resolve;
      if (ms >= 0) setTimeout(resolve, Math.ceil(ms));
    });
  };
  function wakeProgram() {
    const resolve = wake;
    wake = null;
    if (resolve) resolve();
  }

  // ---- Sound: the speaker as a square wave, started by the first key. ----
  let audio = null, oscillator = null, gain = null, toneHz = 0;
  const kVolume = 0.25;
  function applyTone() {
    if (audio === null) return;
    const now = audio.currentTime;
    if (toneHz > 0) oscillator.frequency.setValueAtTime(toneHz, now);
    gain.gain.setValueAtTime(toneHz > 0 ? kVolume : 0, now);
  }
  function startAudio() {
    if (audio !== null) {
      if (audio.state === "suspended") audio.resume();
      return;
    }
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    audio = new AudioContextClass();
    page.soundStarted = true;
    oscillator = audio.createOscillator();
    oscillator.type = "square";
    gain = audio.createGain();
    gain.gain.value = 0;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    applyTone();
  }
  page.tone = function (hz) {
    toneHz = hz;
    applyTone();
  };

  // ---- Keys: one way in for every front, decoded by the machine. ----
  let ready = false;
  const encoder = new TextEncoder();
  function put(which, text) {
    const room = Module._appgen_page_key_room();
    const at = Module._appgen_page_key_text(which);
    const target = Module.HEAPU8.subarray(at, at + room - 1);
    target.fill(0);
    encoder.encodeInto(text, target);
    Module.HEAPU8[at + room - 1] = 0;
  }
  // A key pressed on any front (the keyboard, a touch keyboard): code and key
  // as a KeyboardEvent names them ("KeyA", "a"; "Enter", "Enter"), held the
  // modifiers ({ ctrl, alt, altGraph, numLock }, each false when left out).
  // The first key lets the sound start; a key the program takes wakes it.
  // Returns whether the program took the key.
  page.press = function (code, key, held) {
    if (!ready || page.ended) return false;
    startAudio();
    put(0, code || "");
    put(1, key || "");
    const mods = held || {};
    const bits = (mods.ctrl ? 1 : 0) | (mods.alt ? 2 : 0) | (mods.altGraph ? 4 : 0) | (mods.numLock ? 8 : 0);
    if (!Module._appgen_page_key(bits)) return false;
    if (key && Array.from(key).length === 1 && !mods.ctrl && !mods.alt) page.unsaved = true;
    wakeProgram();
    return true;
  };
  // The keyboard: the key presses on the canvas (a desktop's keyboard) or on
  // the touch keyboard's element, kept from the browser where the program
  // takes them.
  function keyDown(event) {
    if (event.key === "Alt") {
      // A lone Alt would open the browser's menu bar (Firefox), and the next
      // letter would go to the menu.
      event.preventDefault();
      return;
    }
    // A key of a composition, or one a touch keyboard leaves unnamed (its
    // text follows in input events).
    if (event.isComposing || event.keyCode === 229 || event.key === "Unidentified") return;
    const held = {
      ctrl: event.ctrlKey,
      alt: event.altKey,
      altGraph: event.getModifierState("AltGraph"),
      numLock: event.getModifierState("NumLock"),
    };
    if (page.press(event.code, event.key, held)) event.preventDefault();
  }
  function keyUp(event) {
    if (event.key === "Alt") event.preventDefault();
  }
  canvas.addEventListener("keydown", keyDown);
  canvas.addEventListener("keyup", keyUp);
  input.addEventListener("keydown", keyDown);
  input.addEventListener("keyup", keyUp);

  // ---- The touch keyboard: a tap on the screen gives the off-screen element the focus. ----
  canvas.addEventListener("pointerdown", function (event) {
    if (event.pointerType === "touch" || event.pointerType === "pen") {
      touched();
      input.focus({ preventScroll: true });
      event.preventDefault();
    } else canvas.focus();
  });
  // Typed characters as a touch keyboard hands them: each one as the key that types it.
  function type(text) {
    for (const character of text) {
      if (character === "\n" || character === "\r") page.press("", "Enter");
      else page.press("", character);
    }
  }
  function backspaces(count) {
    for (let k = 0; k < count; k++) page.press("", "Backspace");
  }
  // A composition (a word the keyboard offers to complete or correct) is
  // typed as it grows: the letters it adds, Backspace for those it takes back.
  let composed = "";
  function compose(text) {
    let same = 0;
    while (same < composed.length && same < text.length && composed[same] === text[same]) same++;
    backspaces(Array.from(composed.slice(same)).length);
    type(text.slice(same));
    composed = text;
  }
  input.addEventListener("compositionstart", function () {
    composed = "";
  });
  input.addEventListener("compositionupdate", function (event) {
    compose(event.data || "");
  });
  input.addEventListener("compositionend", function (event) {
    compose(event.data || "");
    composed = "";
    input.value = "";
  });
  input.addEventListener("input", function (event) {
    if (event.isComposing || event.inputType === "insertCompositionText") return;
    if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") page.press("", "Enter");
    else if (event.inputType === "deleteContentBackward") page.press("", "Backspace");
    else if (event.inputType && event.inputType.startsWith("insert")) type(event.data !== null ? event.data : input.value);
    else if (!event.inputType) type(input.value); // a browser that names no input type
    input.value = "";
  });
  // The key row: the keys a touch keyboard lacks, each exactly its PC key.
  // It never takes the focus, so the touch keyboard stays open.
  touchKeys.addEventListener("pointerdown", function (event) {
    if (event.target.closest("button")) event.preventDefault();
  });
  touchKeys.addEventListener("click", function (event) {
    const button = event.target.closest("button");
    if (!button) return;
    const held = { ctrl: button.dataset.held === "ctrl", alt: button.dataset.held === "alt" };
    page.press(button.dataset.code, button.dataset.key, held);
  });

  // ---- Leaving: a page whose program holds unsaved answers asks first. ----
  window.addEventListener("beforeunload", function (event) {
    if (!page.unsaved || page.ended) return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ---- The screen as text: each row in the live region, so a change is read out. ----
  const rows = [];
  page.text = function (text) {
    const lines = text.split("\n");
    if (lines.length && lines[lines.length - 1] === "") lines.pop();
    while (rows.length < lines.length) {
      const row = document.createElement("div");
      reader.appendChild(row);
      rows.push(row);
    }
    // Only the rows that changed: a screen reader reads those out.
    lines.forEach(function (line, index) {
      if (rows[index].textContent !== line) rows[index].textContent = line;
    });
  };

  // ---- The application files: offered for download, and sent where the page says. ----
  // The status line: what became of the last file, then how the program ended.
  let fileNote = "", endNote = "";
  function showStatus() {
    status.textContent = [fileNote, endNote].filter(Boolean).join(" ");
  }
  function say(text) {
    fileNote = text;
    showStatus();
  }
  function download(entry) {
    const link = document.createElement("a");
    link.href = entry.url;
    link.download = entry.name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }
  // Whether a request reached the server shows only where the server allows
  // the page to read its answer (Access-Control-Allow-Origin). Without it the
  // request fails as it would with no server at all; then a second request,
  // one whose answer the page need not read, tells the two apart.
  function send(entry, target) {
    const url = new URL(target, document.baseURI);
    url.searchParams.set("name", entry.name);
    const keep = " It is saved in your downloads: send it by hand.";
    // A plain-text body keeps the request simple: no preflight for another site.
    fetch(url, { method: "POST", body: entry.bytes, headers: { "Content-Type": "text/plain; charset=IBM437" } })
      .then(function (response) {
        entry.sent = response.ok ? "sent" : "refused " + response.status;
        say(response.ok ? entry.name + " was sent to " + url.host + "."
          : entry.name + " was sent to " + url.host + ", which refused it (it answered " + response.status + ")." + keep);
      })
      .catch(function () {
        return fetch(new URL("/", url), { method: "HEAD", mode: "no-cors", cache: "no-store" }).then(
          function () {
            entry.sent = "sent, unread";
            say(entry.name + " was sent to " + url.host + "; its answer cannot be read here, so whether it took the file is not known.");
          },
          function () {
            entry.sent = "not sent";
            say(entry.name + " was not sent: " + url.host + " could not be reached." + keep);
          });
      });
  }
  page.offerFile = function (name, bytes) {
    const blob = new Blob([bytes], { type: "application/octet-stream" });
    const entry = { name: name, bytes: bytes, url: URL.createObjectURL(blob), sent: null };
    page.unsaved = false;
    page.files.push(entry);
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.href = entry.url;
    link.download = name;
    link.textContent = name;
    item.append("Your application file: ", link, " (" + bytes.length + " bytes)");
    fileList.appendChild(item);
    download(entry);
    const target = canvas.dataset.postUrl;
    if (target) send(entry, target);
    else say(name + " is saved in your downloads.");
  };

  // ---- The end: the last screen stays. ----
  // byBreak: Ctrl+Break (or Ctrl+C) ended the program; the machine says so.
  page.end = function (exitCode, byBreak) {
    page.ended = true;
    page.exitCode = exitCode;
    const how = exitCode === 0 ? "" : byBreak ? " (stopped by Ctrl+C)" : " (exit code " + exitCode + ")";
    endNote = program + " has ended" + how + ". Reload the page to start again.";
    showStatus();
  };

  // ---- Starting: a failure is said in words. ----
  let failed = false;
  function cannotStart(why) {
    if (ready || failed) return;
    failed = true;
    let words;
    if (typeof WebAssembly !== "object")
      words = program + " cannot run here: this browser does not run WebAssembly (or it is turned off).";
    else if (location.protocol === "file:")
      words = program + " could not start: the page was opened from a file (file://), and this browser " +
        "does not let a page from a file load " + program + ".wasm. Open it from a web server instead.";
    else words = program + " could not start (" + why + "). The page must come from a web server that has " +
      program + ".js and " + program + ".wasm beside it.";
    problem.textContent = words;
    problem.hidden = false;
    canvas.hidden = true;
  }
  page.missing = function (what) {
    cannotStart(what + " could not be loaded");
  };
  window.addEventListener("unhandledrejection", function (event) {
    const reason = event.reason;
    cannotStart(String(reason && reason.message ? reason.message : reason).split(". Build with")[0]);
  });
  if (typeof WebAssembly !== "object") cannotStart("no WebAssembly");

  window.Module = {
    print: function () {},
    printErr: function (text) {
      console.warn(text);
    },
    onRuntimeInitialized: function () {
      ready = true;
    },
    // The program's WebAssembly fetched here, so that a failed fetch (a page
    // from a file, a server without the .wasm) is caught and said.
    instantiateWasm: function (imports, receiveInstance) {
      const file = program + ".wasm";
      fetch(file, { credentials: "same-origin" })
        .then(function (response) {
          if (!response.ok) throw new Error(file + ": the server answered " + response.status);
          return response.arrayBuffer();
        })
        .then(function (bytes) {
          return WebAssembly.instantiate(bytes, imports);
        })
        .then(function (result) {
          receiveInstance(result.instance, result.module);
        })
        .catch(function (error) {
          cannotStart(String(error && error.message ? error.message : error));
        });
      return {};
    },
    // The program could not be fetched or started (opened from the disk, a
    // server without the .wasm, a browser without WebAssembly).
    onAbort: function (what) {
      cannotStart(String(what).split(". Build with")[0]);
    },
  };
  canvas.focus();
  return page;
})();
