// The command line and the MCP server are two front ends over one session:
// one table of goals run through both must end with the same reason and
// status; one table of failing monitor commands must fail a -x script
// (status 1) and come back as tool errors over MCP. Then what a hostile or
// impatient client does: raw JSON-RPC edges, ping and cancel during a long
// run, signals during a call, a sound recording started over MCP, options
// given with --mcp. Usage: node front_ends_test.mjs VORN_EXE FIRMWARE_DIR
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [vorn, firmware] = process.argv.slice(2).map((p) => resolve(p));
const dir = mkdtempSync(join(tmpdir(), "vorn-fronts-"));
for (const f of readdirSync(firmware)) if (f.endsWith(".rom")) copyFileSync(join(firmware, f), join(dir, f));
const env = { ...process.env, VORN_DATA_DIR: "" };
const text = (r) => r.content.filter((c) => c.type === "text").map((c) => c.text).join("");

function cli(args, input = "") {
  const r = spawnSync(vorn, args, { cwd: dir, env, input, encoding: "utf8", timeout: 120000 });
  return { status: r.status, stdout: r.stdout, out: r.stdout + r.stderr };
}

async function connect(args = []) {
  const transport = new StdioClientTransport({ command: vorn, args: ["--mcp", ...args], cwd: dir, stderr: "pipe", env });
  const client = new Client({ name: "vorn-fronts", version: "1" });
  await client.connect(transport);
  return client;
}

// A raw JSON-RPC peer: lines in, parsed answers out, as they come.
function rawServer(args = []) {
  const child = spawn(vorn, ["--mcp", ...args], { cwd: dir, env, stdio: ["pipe", "pipe", "pipe"] });
  const answers = [];
  let pending = "";
  let stderr = "";
  child.stdout.on("data", (d) => {
    pending += d;
    for (let nl; (nl = pending.indexOf("\n")) >= 0; pending = pending.slice(nl + 1))
      answers.push(JSON.parse(pending.slice(0, nl)));
  });
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const send = (m) => child.stdin.write((typeof m === "string" ? m : JSON.stringify(m)) + "\n");
  const waitFor = async (pred, what, ms = 60000) => {
    const deadline = performance.now() + ms;
    for (;;) {
      const found = answers.find(pred);
      if (found) return found;
      if (performance.now() > deadline) throw new Error(`no answer: ${what}; got ${JSON.stringify(answers)}\n${stderr}`);
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  const call = (id, name, args = {}) => send({ jsonrpc: "2.0", id, method: "tools/call", params: { name, arguments: args } });
  return { child, answers, send, call, waitFor, exited, stderr: () => stderr };
}

async function main() {
  // The screen as the machine boots: the reference some goals ask for.
  const boot = cli(["--limit-frames", "100", "--result", "-"]);
  const bootHash = JSON.parse(boot.stdout).screen.hash;
  assert.match(bootHash, /^[0-9a-f]{8}$/, boot.out);
  // A screen of one colour, the text too in the paper's colour: reached only
  // by typing.
  const PLAIN_KEYS = "paper 2\\rink 2\\rcls\\r";
  const plain = cli(["-k", PLAIN_KEYS, "--eof-grace", "1", "--result", "-"]);
  const plainHash = JSON.parse(plain.stdout).screen.hash;

  // ---- one table of goals, two front ends ----
  const goals = [
    { what: "the boot screen is no answer to typed keys", keys: "paper 2\\rcls\\r",
      goal: { until_screen_hash: "BOOT", frames: 300 }, reason: "frame_limit", status: 3 },
    { what: "a pattern that matches empty text is refused", goal: { until_text: "x*" }, refused: /matches empty text/ },
    { what: "text printed after the keys", keys: "print 6*7\\r", goal: { until_text: "^42$" },
      reason: "text_matched", status: 0 },
    { what: "text that never comes", keys: "print 6*7\\r", goal: { until_text: "NEVER", frames: 200 },
      reason: "frame_limit", status: 3 },
    { what: "a screen shown after the keys", keys: PLAIN_KEYS, goal: { until_screen_hash: "PLAIN", frames: 600 },
      reason: "screen_matched", status: 0 },
    { what: "frames alone", goal: { frames: 20 }, reason: "frame_limit", status: 3 },
    { what: "cycles", goal: { cycles: 300000 }, reason: "cycle_limit", status: 3 },
    { what: "a bad hash", goal: { until_screen_hash: "xyz" }, refused: /eight hexadecimal digits/ },
  ];
  const optionOf = { frames: "--limit-frames", cycles: "--limit-cycles", until_text: "--until-text",
                     until_screen_hash: "--until-screen-hash" };
  const client = await connect();
  for (const g of goals) {
    if (process.env.VERBOSE) console.log(g.what);
    const goal = Object.fromEntries(Object.entries(g.goal).map(([k, v]) => [k, v === "BOOT" ? bootHash : v === "PLAIN" ? plainHash : v]));
    const args = [];
    if (g.keys) args.push("-k", g.keys);
    for (const [k, v] of Object.entries(goal)) args.push(optionOf[k], String(v));
    const c = cli([...args, "--result", "-"]);
    await client.callTool({ name: "start", arguments: { machine: "48" } });
    if (g.keys) await client.callTool({ name: "type", arguments: { text: g.keys } });
    const m = await client.callTool({ name: "run", arguments: goal });
    if (g.refused) {
      assert.equal(c.status, 2, `${g.what}: command line\n${c.out}`);
      assert.match(c.out, g.refused, g.what);
      assert.equal(m.isError, true, `${g.what}: MCP ${JSON.stringify(m)}`);
      assert.match(text(m), g.refused, g.what);
      continue;
    }
    const result = JSON.parse(c.stdout);
    assert.deepEqual([result.reason, c.status], [g.reason, g.status], `${g.what}: command line\n${c.out}`);
    assert.deepEqual([m.structuredContent?.reason, m.structuredContent?.status], [g.reason, g.status],
                     `${g.what}: MCP ${JSON.stringify(m)}`);
  }

  // ---- one table of failing commands: a script ends with 1, MCP says isError ----
  if (process.env.VERBOSE) console.log("failing commands");
  mkdirSync(join(dir, "adir"));
  const failing = [
    { line: "load nosuch.bin@8000", tool: "monitor_load", args: { file: "nosuch.bin@8000" } },
    { line: "snap load nosuch.lsf", tool: "monitor_snap_load", args: { file: "nosuch.lsf" } },
    { line: "profile save nodir/p.txt", tool: "monitor_profile_save", args: { file: "nodir/p.txt" } },
    { line: "tape load nosuch.tap", tool: "monitor_tape_load", args: { file: "nosuch.tap" } },
    { line: "screen save adir", tool: "monitor_screen_save", args: { file: "adir" } },
    { line: "symbols nosuch.noi", tool: "monitor_symbols", args: { file: "nosuch.noi" } },
    { line: "audio stop", tool: "monitor_audio_stop", args: {} },
    { line: "audio record adir", tool: "monitor_audio_record", args: { file: "adir" } },
    { line: "del 5", tool: "monitor_del", args: { n: "5" } },
    { line: "r a={0}", tool: "monitor_r", args: { assignment: "a={0}" } },
    { line: "disk info nosuch.imd", tool: "monitor_disk_info", args: { image: "nosuch.imd" } },
  ];
  await client.callTool({ name: "start", arguments: { machine: "48" } });
  for (const f of failing) {
    if (process.env.VERBOSE) console.log(f.line);
    writeFileSync(join(dir, "fail.mon"), `${f.line}\nexit 0\n`);
    const c = cli(["-x", "fail.mon"]);
    assert.equal(c.status, 1, `${f.line} in a script\n${c.out}`);
    const m = await client.callTool({ name: f.tool, arguments: f.args });
    assert.equal(m.isError, true, `${f.line} over MCP: ${JSON.stringify(m)}`);
    assert.notEqual(text(m).trim(), "", `${f.line} over MCP says why`);
  }
  await client.close();

  // ---- a recording started and stopped over MCP is the script's file ----
  writeFileSync(join(dir, "rec.mon"), "audio record script.wav\nrun #50\naudio stop\nexit\n");
  assert.equal(cli(["-x", "rec.mon"]).status, 0);
  const recorder = await connect();
  await recorder.callTool({ name: "start", arguments: {} });
  await recorder.callTool({ name: "monitor_audio_record", arguments: { file: "mcp.wav" } });
  await recorder.callTool({ name: "run", arguments: { frames: 50 } });
  const stopped = await recorder.callTool({ name: "monitor_audio_stop", arguments: {} });
  assert.match(text(stopped), /sound recorded into mcp.wav/);
  // Both hold 50 frames of sound, within a frame (the script's starts before the first instruction).
  for (const f of ["mcp.wav", "script.wav"]) {
    const wav = readFileSync(join(dir, f));
    const chunk = (id) => wav.indexOf(id, 12) + 8;
    const fmt = chunk("fmt ");
    const frameBytes = (wav.readUInt32LE(fmt + 4) / 50) * wav.readUInt16LE(fmt + 2) * (wav.readUInt16LE(fmt + 14) / 8);
    const data = wav.readUInt32LE(chunk("data") - 4);
    assert.ok(Math.abs(data - 50 * frameBytes) <= frameBytes, `${f}: ${data} bytes of samples`);
  }
  await recorder.close();

  // ---- options given with --mcp are start's defaults, or refused ----
  writeFileSync(join(dir, "names.txt"), "vector 0038\n");
  const given = await connect(["-m", "128", "--z80", "exact", "--break", "0038", "--symbols", "names.txt"]);
  assert.match(text(await given.callTool({ name: "start", arguments: {} })), /128K/);
  assert.match(text(await given.callTool({ name: "monitor_z80", arguments: {} })), /processor: exact/);
  const hit = await given.callTool({ name: "run", arguments: { frames: 10 } });
  assert.match(text(hit), /^stopped: breakpoint 1 at 0038/, text(hit));
  await given.callTool({ name: "monitor_del", arguments: {} });
  const reached = await given.callTool({ name: "run", arguments: { until_break: "vector" } });
  assert.equal(reached.structuredContent?.reason, "until_break", JSON.stringify(reached));
  await given.close();
  // Files named beside -C are where vorn started, for every start.
  mkdirSync(join(dir, "cdir"));
  for (const f of readdirSync(dir)) if (f.endsWith(".rom")) copyFileSync(join(dir, f), join(dir, "cdir", f));
  writeFileSync(join(dir, "prog.bin"), Buffer.from([0x3e, 0x2a, 0xc9]));
  const moved = await connect(["-C", "cdir", "--symbols", "names.txt", "--load", "prog.bin@8000"]);
  for (let i = 0; i < 2; ++i) {
    const started = await moved.callTool({ name: "start", arguments: {} });
    assert.notEqual(started.isError, true, text(started));
    assert.match(text(await moved.callTool({ name: "monitor_m", arguments: { addr: "8000", len: "3" } })),
                 /8000\s+3E 2A C9/);
  }
  await moved.close();
  const refused = cli(["--mcp", "--limit-frames", "5"]);
  assert.equal(refused.status, 2, refused.out);
  assert.match(refused.out, /--mcp: only .* apply/);

  // ---- raw JSON-RPC: ids, versions, NUL bytes, a message past the limit ----
  const raw = rawServer();
  const bad = ['{"jsonrpc":"2.0","id":null,"method":"ping"}', '{"jsonrpc":"2.0","id":1.5,"method":"ping"}',
               '{"jsonrpc":"2.0","id":true,"method":"ping"}', '{"jsonrpc":"2.0","id":{},"method":"ping"}',
               '{"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"}'];
  for (const line of bad) raw.send(line);
  raw.send('{"jsonrpc":2,"id":7,"method":"ping"}');
  raw.send('{"jsonrpc":"2.0","id":8,"method":"ping"}\u0000{"jsonrpc":"2.0","id":9,"method":"ping"}');
  raw.send(`{"jsonrpc":"2.0","id":10,"method":"ping","params":{"pad":"${"x".repeat(5 * 1024 * 1024)}"}}`);
  raw.send({ jsonrpc: "2.0", id: 11, method: "ping" });
  await raw.waitFor((a) => a.id === 11, "the ping after the edges");
  const nullIds = raw.answers.filter((a) => a.id === null);
  assert.equal(nullIds.filter((a) => a.error?.code === -32600).length, bad.length + 1, JSON.stringify(raw.answers));
  assert.ok(nullIds.some((a) => /4 MiB/.test(a.error?.message)), "the oversized message is named");
  assert.ok(nullIds.some((a) => a.error?.code === -32700), "the line with a NUL is no JSON");
  const seven = raw.answers.find((a) => a.id === 7);
  assert.equal(seven?.error?.code, -32600);
  assert.doesNotMatch(seven.error.message, /exception|type_error/);
  assert.ok(!raw.answers.some((a) => a.id === 8 || a.id === 9 || a.id === 10), "no request was joined or taken whole");

  // ---- ping and cancel during a long run ----
  raw.call(20, "start");
  await raw.waitFor((a) => a.id === 20, "start");
  raw.call(21, "run", { frames: 10000000 });
  raw.send({ jsonrpc: "2.0", id: 22, method: "ping" });
  await raw.waitFor((a) => a.id === 22, "ping during a run", 10000);
  assert.ok(!raw.answers.some((a) => a.id === 21), "the run still goes on");
  raw.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 21, reason: "enough" } });
  const cancelled = await raw.waitFor((a) => a.id === 21, "the cancelled run", 10000);
  assert.equal(cancelled.result.structuredContent.reason, "cancelled");
  assert.match(cancelled.result.content[0].text, /^cancelled: enough after \d+ frames/);

  // ---- signals: SIGXFSZ is a failed write, not a death; SIGTERM answers the call in flight ----
  raw.child.kill("SIGXFSZ");
  raw.send({ jsonrpc: "2.0", id: 30, method: "ping" });
  await raw.waitFor((a) => a.id === 30, "a ping after SIGXFSZ");
  raw.call(31, "monitor_audio_record", { file: "term.wav" });
  await raw.waitFor((a) => a.id === 31, "audio record");
  raw.call(32, "run", { frames: 10000000 });
  await new Promise((r) => setTimeout(r, 300));
  raw.child.kill("SIGTERM");
  const ended = await raw.exited;
  const answer = raw.answers.find((a) => a.id === 32);
  assert.equal(answer?.result?.structuredContent?.reason, "signal", JSON.stringify(raw.answers.slice(-3)));
  assert.equal(ended.code, 143, raw.stderr());
  assert.ok(statSync(join(dir, "term.wav")).size > 44, "the recording was completed");
  assert.deepEqual(readdirSync(dir).filter((f) => f.includes(".vorn-")), [], "no temporary file stays behind");
}

try {
  await main();
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
