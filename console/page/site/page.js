// The page's glue between the browser and the program's page machine: the
// canvas and its scaling, the one way in for keys (AppgenPage.press, which
// the keyboard's listener calls and any other front may), the square wave,
// the application files (download and POST), the end. Loaded before the
// program's own script, which finds its settings in Module and calls
// AppgenPage.
"use strict";

var AppgenPage = (function () {
  const canvas = document.getElementById("appgen-screen");
  const context = canvas.getContext("2d", { alpha: false });
  const status = document.getElementById("appgen-status");
  const fileList = document.getElementById("appgen-files");
  const program = canvas.dataset.program;

  const page = {
    ended: false,
    exitCode: null,
    firstFrameAt: null, // performance.now() when the first picture reached the canvas
    presents: 0, // pictures put on the canvas
    paletteFrames: [], // performance.now() of each palette frame, the last kKeptFrames
    files: [], // { name, bytes, url, sent }
    soundStarted: false, // browsers let sound start only after a key
  };
  const kKeptFrames = 4096;

  // ---- The picture: drawn at the browser's next display frame. ----
  let picture = null; // the machine's RGBA picture, read where it lies in the program's memory
  let dirty = null; // rows [top, bottom) and columns [left, right) not yet on the canvas
  let drawPending = false;

  function present() {
    drawPending = false;
    if (dirty === null) return;
    context.putImageData(picture, 0, 0, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    dirty = null;
    page.presents++;
    if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
  }

  // The machine's picture is width x height pixels: the canvas takes its size
  // from it (the page's markup gives the same size, for the layout before the
  // program has loaded).
  page.draw = function (rgba, width, height, x, y, w, h) {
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
  };

  // ---- Scaling: whole multiples of the picture where they fit, else the width there is. ----
  function fit() {
    const width = canvas.width, height = canvas.height;
    const room = canvas.parentElement.clientWidth;
    const tall = window.innerHeight - 120;
    // Whole multiples only; below one the screen takes the width there is
    // (page.css keeps its shape). A low window scrolls rather than blur it.
    const scale = Math.max(Math.min(Math.floor(room / width), Math.floor(tall / height)), room >= width ? 1 : 0);
    canvas.style.width = scale >= 1 ? width * scale + "px" : "100%";
    // Whole multiples keep every pixel square and sharp; scaled down, pixels
    // dropped whole would break the glyphs' strokes, so the browser blends them.
    canvas.classList.toggle("appgen-reduced", scale < 1);
  }
  window.addEventListener("resize", fit);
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
    wakeProgram();
    return true;
  };
  // The keyboard: the canvas's key presses, kept from the browser where the program takes them.
  canvas.addEventListener("keydown", function (event) {
    if (event.isComposing) return;
    const held = {
      ctrl: event.ctrlKey,
      alt: event.altKey,
      altGraph: event.getModifierState("AltGraph"),
      numLock: event.getModifierState("NumLock"),
    };
    if (page.press(event.code, event.key, held)) event.preventDefault();
  });
  canvas.addEventListener("pointerdown", function () {
    canvas.focus();
  });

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
  function send(entry, target) {
    const url = new URL(target, document.baseURI);
    url.searchParams.set("name", entry.name);
    // A plain-text body keeps the request simple: no preflight for another site.
    fetch(url, { method: "POST", body: entry.bytes, headers: { "Content-Type": "text/plain; charset=IBM437" } })
      .then(function (response) {
        entry.sent = response.ok ? "sent" : "refused " + response.status;
        say(response.ok ? entry.name + " was sent to " + url.host + "."
          : entry.name + " could not be sent (the server answered " + response.status +
            "); it is saved in your downloads: send it by hand.");
      })
      .catch(function () {
        entry.sent = "failed";
        say(entry.name + " could not be sent (no answer from " + url.host +
          "); it is saved in your downloads: send it by hand.");
      });
  }
  page.offerFile = function (name, bytes) {
    const blob = new Blob([bytes], { type: "application/octet-stream" });
    const entry = { name: name, bytes: bytes, url: URL.createObjectURL(blob), sent: null };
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

  window.Module = {
    print: function () {},
    printErr: function (text) {
      console.warn(text);
    },
    onRuntimeInitialized: function () {
      ready = true;
    },
    // The program could not be fetched or started (opened from the disk, a
    // server without the .wasm, a browser without WebAssembly).
    onAbort: function (what) {
      say(program + " could not start (" + String(what).split(". Build with")[0] + "). The page must come from a web server.");
    },
  };
  canvas.focus();
  return page;
})();
