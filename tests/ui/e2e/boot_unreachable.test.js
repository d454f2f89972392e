// The boot with a service address that never answers: the connection is never taken (a listening
// socket whose queue is full drops every new attempt, as a blackholed host does). The boot must
// still reach the sign-in screen within a few seconds, with the built-in voices.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";

import { invoke, startProgram, waitForScreen } from "./program.js";

// Python's socket module gives a listener that never accepts; Node's always accepts.
const LISTENER = `
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
fillers = []
for _ in range(2):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(s.getsockname())
    fillers.append(c)
print(s.getsockname()[1], flush=True)
sys.stdin.read()
`;

const hasPython = spawnSync("python3", ["-c", ""]).status === 0;

async function startSilentListener() {
  const child = spawn("python3", ["-c", LISTENER], { stdio: ["pipe", "pipe", "ignore"] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(Number(line)));
    child.once("exit", () => reject(new Error("the listener ended at start")));
  });
  return { url: "http://127.0.0.1:" + port, stop: () => child.stdin.end() };
}

describe("a service address that never answers", { skip: !hasPython && "python3 is not installed" }, () => {
  let listener;
  before(async () => {
    listener = await startSilentListener();
  });
  after(() => listener && listener.stop());

  it("the boot reaches the sign-in screen within a few seconds, with the built-in voices", async () => {
    const run = await startProgram({ settings: { serverUrl: listener.url } });
    try {
      // Generous: the connect limit is a few seconds; a boot held by the whole-request limit
      // (a minute) fails here.
      await waitForScreen(run.driver, "auth", 30000);
      const voices = await invoke(run.driver, "list_voices");
      assert.ok(Array.isArray(voices.ok) && voices.ok.length > 0, JSON.stringify(voices));
    } finally {
      await run.stop();
    }
  });
});
