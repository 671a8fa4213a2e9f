// vorn --dap driven by VS Code's own debug adapter test client: an assembly
// program with symbols (function, conditional and instruction breakpoints,
// registers, memory, a step, a data breakpoint, output events, the end),
// then the SDCC example with a breakpoint and a logpoint in its C source.
// Usage: node dap_test.mjs VORN_EXE FIRMWARE_DIR HELLO_DIR
import { DebugClient } from "@vscode/debugadapter-testsupport";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [vorn, firmware, hello] = process.argv.slice(2).map((p) => resolve(p));
const dir = mkdtempSync(join(tmpdir(), "vorn-dap-"));
for (const f of readdirSync(firmware)) if (f.endsWith(".rom")) copyFileSync(join(firmware, f), join(dir, f));

// 8000 ld a,5 / 8002 ld (9000),a / 8005 call sub / 8008 jr 8000 ... 8010 sub: inc a / 8011 out (84),a / 8013 ret
const program = Buffer.alloc(0x14);
Buffer.from([0x3e, 0x05, 0x32, 0x00, 0x90, 0xcd, 0x10, 0x80, 0x18, 0xf6]).copy(program, 0);
Buffer.from([0x3c, 0xd3, 0x84, 0xc9]).copy(program, 0x10);
writeFileSync(join(dir, "prog.bin"), program);
writeFileSync(join(dir, "prog.noi"), "DEF start 0x8000\nDEF sub 0x8010\n");

function client() {
  const dc = new DebugClient(vorn, "--dap", "vorn", { cwd: dir, env: { ...process.env, VORN_DATA_DIR: "" } });
  dc.defaultTimeout = 30000;
  return dc;
}

const register = async (dc, name) => {
  const scopes = await dc.scopesRequest({ frameId: 1 });
  const regs = await dc.variablesRequest({ variablesReference: scopes.body.scopes[0].variablesReference });
  return regs.body.variables.find((v) => v.name === name)?.value;
};
const pc = async (dc) => (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].instructionPointerReference;

async function assembly() {
  const dc = client();
  await dc.start();
  const init = await dc.initializeRequest({ adapterID: "vorn" });
  for (const c of ["supportsConditionalBreakpoints", "supportsDataBreakpoints", "supportsDisassembleRequest",
                   "supportsInstructionBreakpoints", "supportsLogPoints", "supportsSteppingGranularity"])
    assert.equal(init.body[c], true, c);
  // A bad argument: the reason, nothing runs.
  await assert.rejects(dc.launchRequest({ machine: "64" }), /machine must be 48, 96 or 128/);
  await assert.rejects(dc.launchRequest({ exitPort: "256" }), /exitPort must be a port from 0 to 255/);
  const banner = dc.assertOutput("stdout", "vorn free firmware");
  const initialized = dc.waitForEvent("initialized");
  await dc.launchRequest({ machine: "48", load: ["prog.bin@8000"], pc: "start", symbols: ["prog.noi"], stopOnEntry: true });
  await initialized;
  await banner;
  const fn = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: "sub", hitCondition: "2" }] });
  assert.equal(fn.body.breakpoints[0].verified, true);
  const never = await dc.send("setInstructionBreakpoints", { breakpoints: [{ instructionReference: "0x8008", condition: "a == 7" }] });
  assert.equal(never.body.breakpoints[0].verified, true);
  const bad = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: "sub", hitCondition: "2" }, { name: "nosuch" }] });
  assert.equal(bad.body.breakpoints[1].verified, false);
  const entry = dc.waitForEvent("stopped");
  await dc.configurationDoneRequest();
  assert.equal((await entry).body.reason, "entry");
  assert.equal(await pc(dc), "0x8000");

  // The second pass through sub, the instruction breakpoint's condition never true.
  let stopped = dc.waitForEvent("stopped");
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await stopped).body.reason, "function breakpoint");
  assert.equal(await pc(dc), "0x8010");
  // The call stack: sub, then the CALL in start that called it.
  const trace = (await dc.stackTraceRequest({ threadId: 1 })).body;
  assert.deepEqual(trace.stackFrames.map((f) => [f.name, f.instructionPointerReference]),
                   [["sub", "0x8010"], ["start+5", "0x8005"]]);
  const scopes = (await dc.scopesRequest({ frameId: 1 })).body.scopes;
  const symbols = await dc.variablesRequest({ variablesReference: scopes.find((s) => s.name === "Symbols").variablesReference });
  assert.deepEqual(symbols.body.variables.map((v) => [v.name, v.value]), [["start", "3E (word 053E)"], ["sub", "3C (word D33C)"]]);
  assert.equal((await dc.evaluateRequest({ expression: "{sp}", context: "hover" })).body.result, "8008 (#32776)");
  assert.equal((await dc.evaluateRequest({ expression: "a == 5 && $10 == 0x10", context: "watch" })).body.result, "1 (#1)");
  assert.match((await dc.evaluateRequest({ expression: "m 8000 2", context: "repl" })).body.result, /8000\s+3E 05/);
  await dc.setVariableRequest({ variablesReference: 1, name: "bc", value: "0x1234" });
  assert.equal(await register(dc, "bc"), "1234");
  assert.equal((await dc.send("readMemory", { memoryReference: "0x8000", count: 2 })).body.data, "PgU=");
  await dc.send("writeMemory", { memoryReference: "0x9100", data: "qrs=" });
  assert.equal((await dc.send("readMemory", { memoryReference: "0x9100", count: 2 })).body.data, "qrs=");
  const dis = await dc.disassembleRequest({ memoryReference: "0x8010", instructionCount: 3 });
  assert.deepEqual(dis.body.instructions.map((i) => i.instruction.replace(/\s+/g, " ")),
                   ["inc a", "out ($84),a", "ret"]);
  const back = await dc.disassembleRequest({ memoryReference: "0x8005", instructionOffset: -2, instructionCount: 3 });
  assert.deepEqual(back.body.instructions.map((i) => i.address), ["0x8000", "0x8002", "0x8005"]);

  // A step by instruction, then out of the routine.
  stopped = dc.waitForEvent("stopped");
  await dc.stepInRequest({ threadId: 1, granularity: "instruction" });
  assert.equal((await stopped).body.reason, "step");
  assert.equal(await pc(dc), "0x8011");
  stopped = dc.waitForEvent("stopped");
  await dc.stepOutRequest({ threadId: 1 });
  assert.equal((await stopped).body.reason, "step");
  assert.equal(await pc(dc), "0x8008");
  assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.totalFrames, 1);

  // A data breakpoint: stops after the write, no more function breakpoints.
  await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
  const info = await dc.dataBreakpointInfoRequest({ name: "0x9000" });
  await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId, accessType: "write" }] });
  stopped = dc.waitForEvent("stopped");
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await stopped).body.reason, "data breakpoint");
  assert.equal(await pc(dc), "0x8005");

  // Pause a running machine, then end the session.
  await dc.setDataBreakpointsRequest({ breakpoints: [] });
  await dc.continueRequest({ threadId: 1 });
  stopped = dc.waitForEvent("stopped");
  await dc.pauseRequest({ threadId: 1 });
  assert.equal((await stopped).body.reason, "pause");
  const exited = dc.waitForEvent("exited");
  await dc.terminateRequest();
  assert.equal((await exited).body.exitCode, 0);
  await dc.stop();
}

async function sdcc() {
  const dc = client();
  await dc.start();
  await dc.initializeRequest({ adapterID: "vorn" });
  const initialized = dc.waitForEvent("initialized");
  await dc.launchRequest({ load: [join(hello, "hello.ihx")], symbols: [join(hello, "hello.noi"), join(hello, "hello.cdb")],
                          pc: "_start" });
  await initialized;
  const source = { path: join(hello, "hello.c") };
  const set = await dc.setBreakpointsRequest({ source, breakpoints: [{ line: 33 }, { line: 31, logMessage: "sp is {sp}" }] });
  assert.deepEqual(set.body.breakpoints.map((b) => b.verified), [true, true]);
  const logged = dc.assertOutput("console", "sp is ");
  const stopped = dc.waitForEvent("stopped");
  await dc.configurationDoneRequest();
  assert.equal((await stopped).body.reason, "breakpoint");
  await logged;
  const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
  assert.equal(frame.line, 33);
  assert.equal(frame.source.name, "hello.c");
  // Inside fibonacci, called from main's line 33.
  let inside = dc.waitForEvent("stopped");
  await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: "_fibonacci" }] });
  await dc.continueRequest({ threadId: 1 });
  await inside;
  await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
  const frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
  assert.deepEqual(frames.slice(0, 2).map((f) => [f.name.replace(/\+.*/, ""), f.line]), [["_fibonacci", 6], ["_main", 33]]);
  // A step by source line leaves line 33.
  const stepped = dc.waitForEvent("stopped");
  await dc.setBreakpointsRequest({ source, breakpoints: [] });
  await dc.nextRequest({ threadId: 1 });
  await stepped;
  const after = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
  assert.notEqual(after.line, 33, JSON.stringify(after));
  // Disconnecting ends the adapter.
  await dc.stop();
}

// A program that fails its own check (3 to the exit port) stops there as an
// exception; continuing ends the run with its status.
async function failure() {
  writeFileSync(join(dir, "fail.bin"), Buffer.from([0x3e, 0x03, 0xd3, 0xf0, 0x18, 0xfe])); // ld a,3 / out (f0),a / jr $
  const dc = client();
  await dc.start();
  await dc.initializeRequest({ adapterID: "vorn" });
  const initialized = dc.waitForEvent("initialized");
  await dc.launchRequest({ load: ["fail.bin@8000"], pc: "8000", exitPort: "0xF0" });
  await initialized;
  const stopped = dc.waitForEvent("stopped");
  await dc.configurationDoneRequest();
  const event = (await stopped).body;
  assert.equal(event.reason, "exception");
  assert.match(event.description, /wrote 3 to its exit port/);
  assert.equal(await pc(dc), "0x8004");
  assert.match((await dc.send("exceptionInfo", { threadId: 1 })).body.description, /status 3/);
  const exited = dc.waitForEvent("exited");
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 3);
  await dc.stop();
}

// Messages a careless client sends: each bad one dropped with a line on
// standard error, the good one after them answered.
function careless() {
  const good = JSON.stringify({ seq: 1, type: "request", command: "threads", arguments: {} });
  const framed = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  const input = framed("notjs") + framed("[]") + `Content-Length: ${10 * 1024 * 1024}\r\n\r\n` + framed(good);
  const r = spawnSync(vorn, ["--dap"], { cwd: dir, input, encoding: "utf8", timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal((r.stderr.match(/dropped/g) ?? []).length, 3, r.stderr);
  const answer = JSON.parse(r.stdout.slice(r.stdout.indexOf("{")));
  assert.deepEqual([answer.request_seq, answer.success, answer.message], [1, false, "no machine: launch first"]);
  const refused = spawnSync(vorn, ["--dap", "--limit-frames", "3"], { cwd: dir, encoding: "utf8" });
  assert.equal(refused.status, 2);
  assert.match(refused.stderr, /--dap: only .* apply/);
}

async function main() {
  try {
    careless();
    await assembly();
    await sdcc();
    await failure();
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
// A failed case leaves its adapter running: the test ends anyway.
main().then(() => process.exit());
