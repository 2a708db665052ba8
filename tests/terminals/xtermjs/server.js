#!/usr/bin/node
// xterm.js as a terminal emulator of the desktop: a page in a Chromium app
// window shows the terminal, and this server bridges it to a pseudo-terminal
// that runs the command, as a web terminal or VS Code's terminal panel do.
//
//     server.js [--title TITLE] -- COMMAND [ARG...]
//
// The npm packages (package.json beside this file) are taken from
// $XTERMJS_MODULES, else from node_modules beside this file. The server
// listens on a free loopback port, serves the page and xterm.js, and starts
// Chromium on it. The page sizes the window to 80x25 cells and then opens a
// websocket; only then does the command start, in a pseudo-terminal of the
// page's size. Bytes go unchanged both ways; a resize of the window resizes
// the pseudo-terminal. The server ends with the command (its exit status)
// or with the window (status 1).

"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const modules = process.env.XTERMJS_MODULES || path.join(__dirname, "node_modules");
const pty = require(path.join(modules, "node-pty"));
const { WebSocketServer } = require(path.join(modules, "ws"));

function parseArguments(argv) {
    const split = argv.indexOf("--");
    if (split < 0 || split === argv.length - 1) {
        process.stderr.write("usage: server.js [--title TITLE] -- COMMAND [ARG...]\n");
        process.exit(2);
    }
    const options = argv.slice(0, split);
    const titleAt = options.indexOf("--title");
    return { title: titleAt >= 0 ? options[titleAt + 1] : "xterm.js", command: argv.slice(split + 1) };
}

const { title, command } = parseArguments(process.argv.slice(2));

// The files the page loads, by their path on the server.
const files = {
    "/": [path.join(__dirname, "page.html"), "text/html; charset=utf-8"],
    "/xterm.js": [path.join(modules, "@xterm/xterm/lib/xterm.js"), "text/javascript"],
    "/xterm.css": [path.join(modules, "@xterm/xterm/css/xterm.css"), "text/css"],
    "/addon-webgl.js": [path.join(modules, "@xterm/addon-webgl/lib/addon-webgl.js"), "text/javascript"],
    "/addon-fit.js": [path.join(modules, "@xterm/addon-fit/lib/addon-fit.js"), "text/javascript"],
};

const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    if (url.pathname === "/fail") {
        process.stderr.write(`xterm.js page: ${url.searchParams.get("why")}\n`);
        response.writeHead(204).end();
        finish(1);
        return;
    }
    const file = files[url.pathname];
    if (!file) {
        response.writeHead(404).end();
        return;
    }
    let body = fs.readFileSync(file[0]);
    if (url.pathname === "/") body = body.toString().replace("@TITLE@", title.replace(/[<&]/g, ""));
    response.writeHead(200, { "Content-Type": file[1], "Cache-Control": "no-store" }).end(body);
});

let browser = null;
let child = null;
let status = null; // The command's exit status, once it ended.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "xtermjs-chromium-"));

function finish(code) {
    if (browser && browser.exitCode === null) browser.kill("SIGKILL");
    try {
        fs.rmSync(profile, { recursive: true, force: true });
    } catch (error) {
        process.stderr.write(`${profile} not removed: ${error.message}\n`);
    }
    process.exit(code);
}

const sockets = new WebSocketServer({ server, path: "/pty" });
sockets.on("connection", (socket, request) => {
    if (child) {
        socket.close();
        return;
    }
    const size = new URL(request.url, "http://localhost").searchParams;
    const env = Object.assign({}, process.env, { TERM: "xterm-256color" });
    delete env.XTERMJS_MODULES;
    child = pty.spawn(command[0], command.slice(1), {
        name: "xterm-256color",
        cols: Number(size.get("cols")) || 80,
        rows: Number(size.get("rows")) || 25,
        cwd: process.cwd(),
        env,
        encoding: null,
    });
    child.onData((data) => socket.send(data));
    child.onExit(({ exitCode, signal }) => {
        status = signal ? 128 + signal : exitCode;
        // The last output reaches the page before the window goes.
        setTimeout(() => {
            socket.close();
            finish(status);
        }, 100);
    });
    // Binary messages are the keys' bytes; a text message is a resize, as JSON.
    socket.on("message", (message, binary) => {
        if (binary) {
            child.write(Buffer.from(message));
            return;
        }
        const { cols, rows } = JSON.parse(message.toString());
        if (cols > 0 && rows > 0) child.resize(cols, rows);
    });
    socket.on("close", () => {
        if (status === null) child.kill("SIGHUP");
    });
});

server.listen(0, "127.0.0.1", () => {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const flags = [
        `--app=${url}`,
        `--user-data-dir=${profile}`,
        "--window-position=0,0",
        "--window-size=800,600",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-translate",
        "--disable-features=Translate,MediaRouter",
        // No GPU: WebGL and the compositing in software, by SwiftShader.
        // Chromium's own software compositing (--disable-gpu) draws the
        // lower rows of a window 486 pixels tall a fraction of a pixel off,
        // blurred.
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
        "--password-store=basic",
        "--force-device-scale-factor=1",
        // No bar over the page that warns of --no-sandbox.
        "--test-type",
    ];
    // Chromium's sandbox cannot start for root.
    if (process.getuid() === 0) flags.push("--no-sandbox");
    browser = childProcess.spawn("chromium", flags, { stdio: ["ignore", "ignore", "inherit"] });
    browser.on("exit", () => {
        if (status !== null) finish(status);
        if (child) child.kill("SIGHUP");
        finish(1);
    });
});

for (const name of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    process.on(name, () => {
        if (child && status === null) child.kill("SIGHUP");
        finish(128 + os.constants.signals[name]);
    });
}
