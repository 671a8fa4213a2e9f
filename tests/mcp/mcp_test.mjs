// vorn --mcp as an MCP client sees it, through the official SDK's stdio
// client: one transcript of calls and what each answer must hold. Usage:
// node mcp_test.mjs VORN_EXE FIRMWARE_DIR
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [vorn, firmware] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "vorn-mcp-"));
for (const f of readdirSync(firmware)) if (f.endsWith(".rom")) copyFileSync(join(firmware, f), join(dir, f));

const text = (r) => r.content.filter((c) => c.type === "text").map((c) => c.text).join("");
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// The transcript: a tool, its arguments, and what its answer must show.
// `error`: the answer is a tool error; `check`: more to look at.
const transcript = [
  { tool: "read_text", args: {}, error: true, shows: /no machine/ },
  { tool: "start", args: { machine: "48", dir }, shows: /BASIC[\s\S]*48K/ },
  { tool: "type", args: { text: "10 print 6*7\\rrun\\r" }, shows: /queued 17 keys/ },
  { tool: "run", args: { until_text: "42" }, shows: /^text_matched after \d+ frames/, check: (r) => assert.equal(r.structuredContent.reason, "text_matched") },
  // As a terminal shows it: the line editor's redraws are gone.
  { tool: "read_text", args: {}, shows: /> RUN\n42\n/, check: (r) => assert.ok(!/[\b\r]/.test(text(r)), text(r)) },
  { tool: "type", args: { text: "print 7*7\\r" }, shows: /queued/ },
  { tool: "run", args: { until_text: "^49$" }, shows: /^text_matched/ },
  { tool: "read_text", args: { raw: true }, shows: /\r> PRINT 7\*7/ },
  { tool: "run", args: { until_text: "x*" }, error: true, shows: /matches empty text/ },
  // The Lynx draws the prompt after the text: the screen settles first.
  { tool: "run", args: { frames: 20 }, shows: /^frame_limit after 20 frames/ },
  {
    tool: "read_screen",
    args: {},
    check: (r, seen) => {
      const image = r.content.find((c) => c.type === "image");
      assert.equal(image.mimeType, "image/png");
      assert.deepEqual(Buffer.from(image.data, "base64").subarray(0, 8), PNG);
      seen.hash = /screen hash ([0-9a-f]{8})/.exec(text(r))[1];
    },
  },
  { tool: "monitor_screen_hash", args: {}, check: (r, seen) => assert.equal(text(r).trim(), seen.hash) },
  { tool: "monitor_m", args: { addr: "{61fa}", len: "10" }, shows: /0A 00 .* 80 20 36 2A 37/ },
  { tool: "monitor_m", args: { addr: "zz" }, error: true, shows: /no symbol zz/ },
  { tool: "monitor_speed", args: { n: "#12" }, error: true, shows: /at most 9/ },
  { tool: "run", args: { frames: "50" }, error: true, shows: /frames.*integer/ },
  { tool: "monitor_b", args: { addr: "38" }, shows: /breakpoint 1 at 0038/ },
  { tool: "run", args: { frames: 10 }, shows: /^stopped: breakpoint 1 at 0038 after 0 frames\nPC:0038/ },
  { tool: "monitor_del", args: {}, shows: /^$/ },
  { tool: "run", args: { frames: 50 }, shows: /^frame_limit after 50 frames/, timed: "run 50 frames" },
  { tool: "monitor_assert", args: { assertion: "{61fc} > {61fa}" }, shows: /^$/ },
  { tool: "monitor_disk_create", args: { image: "m.imd", comment: "made over MCP" }, shows: /^m.imd: 40 tracks/ },
  { tool: "monitor_disk_info", args: { image: "m.imd" }, shows: /made over MCP[\s\S]*write-locked: +no/ },
  { tool: "monitor_disk_read", args: { image: "m.imd", c: "0", h: "0", s: "$B" }, error: true, shows: /no sector C:0\/H:0\/S:11/ },
];

const transport = new StdioClientTransport({ command: vorn, args: ["--mcp"], cwd: dir, stderr: "pipe",
                                             env: { ...process.env, VORN_DATA_DIR: "" } });
let stderr = "";
transport.stderr?.on("data", (d) => (stderr += d));
const client = new Client({ name: "vorn-test", version: "1" });
const spawned = performance.now();
await client.connect(transport);

try {
  assert.match(client.getServerVersion().version, /^\d+\.\d\d$/, "serverInfo.version is vorn's");
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const n of ["start", "run", "type", "read_screen", "read_text", "monitor_d", "monitor_write",
                   "monitor_snap_load", "monitor_assert_screen_hash", "monitor_exit"])
    assert.ok(names.includes(n), `tools/list lacks ${n}`);
  const d = tools.find((t) => t.name === "monitor_d").inputSchema;
  assert.deepEqual(Object.keys(d.properties), ["addr", "count"]);
  assert.equal(d.required, undefined);
  const write = tools.find((t) => t.name === "monitor_write").inputSchema;
  assert.equal(write.properties.byte.type, "array");
  assert.deepEqual(write.required, ["addr", "byte"]);
  // Every field is named by the command table; none is a line to be parsed.
  const m = tools.find((t) => t.name === "monitor_m").inputSchema;
  assert.deepEqual([Object.keys(m.properties), m.required], [["bank", "addr", "len"], ["addr"]]);
  for (const t of tools) assert.ok(!("arguments" in (t.inputSchema.properties ?? {})), `${t.name} takes a raw line`);

  const seen = {};
  let first = true;
  for (const step of transcript) {
    const began = performance.now();
    const r = await client.callTool({ name: step.tool, arguments: step.args });
    if (first) {
      console.log(`first tools/call answered ${(performance.now() - spawned).toFixed(0)} ms after vorn --mcp started`);
      first = false;
    }
    if (step.timed) console.log(`${step.timed}: ${(performance.now() - began).toFixed(1)} ms`);
    const where = `${step.tool} ${JSON.stringify(step.args)}: ${JSON.stringify(r)}`;
    assert.equal(r.isError === true, step.error === true, where);
    if (step.shows) assert.match(text(r), step.shows, where);
    if (step.check) step.check(r, seen);
  }

  // A field with its word before it: assert screen hash == HASH.
  const held = await client.callTool({ name: "monitor_assert_screen_hash", arguments: { hash: seen.hash } });
  assert.ok(!held.isError, JSON.stringify(held));

  // A request that is no JSON-RPC, and a line that is no JSON: each gets its
  // JSON-RPC error (the second with a null id, which the SDK's own reader
  // refuses, so it is looked for in the raw stream), and the server goes on.
  const answers = [];
  const onmessage = transport.onmessage;
  transport.onmessage = (m) => (m.id === "bad" ? answers.push(m) : onmessage(m));
  let raw = "";
  transport._process.stdout.on("data", (d) => (raw += d));
  await transport.send({ jsonrpc: "2.0", id: "bad", method: 7 });
  transport._process.stdin.write("this is no JSON\n");
  const deadline = performance.now() + 20000;
  while ((answers.length < 1 || !raw.includes('"code":-32700')) && performance.now() < deadline)
    await new Promise((r) => setTimeout(r, 10));
  assert.equal(answers[0]?.error?.code, -32600);
  assert.ok(raw.includes('"id":null'), raw);
  transport.onmessage = onmessage;
  assert.match(text(await client.callTool({ name: "monitor_r", arguments: {} })), /^PC:/);
} catch (e) {
  console.error(e);
  console.error("vorn said on standard error:\n" + stderr);
  process.exitCode = 1;
} finally {
  await client.close();
  rmSync(dir, { recursive: true, force: true });
}
