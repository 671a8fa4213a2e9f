// vorn --gdb as the real clients drive it: the packets z88dk-gdb sends, then
// DeZog's, byte for byte as they frame them, over TCP to build/vorn; then
// what a careless or hostile client sends. Usage: node gdb_test.mjs VORN_EXE FIRMWARE_DIR
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [vorn, firmware] = process.argv.slice(2).map((p) => resolve(p));
const dir = mkdtempSync(join(tmpdir(), "vorn-gdb-"));
for (const f of readdirSync(firmware)) if (f.endsWith(".rom")) copyFileSync(join(firmware, f), join(dir, f));
const env = { ...process.env, VORN_DATA_DIR: "" };

// 8000 ld a,5 / 8002 ld (9000),a / 8005 call 8010 / 8008 jr 8008 ... 8010 inc a / 8011 ret
const program = Buffer.alloc(0x12);
Buffer.from([0x3e, 0x05, 0x32, 0x00, 0x90, 0xcd, 0x10, 0x80, 0x18, 0xfe]).copy(program, 0);
Buffer.from([0x3c, 0xc9]).copy(program, 0x10);
writeFileSync(join(dir, "prog.bin"), program);

const sum = (s) => [...Buffer.from(s, "latin1")].reduce((a, b) => (a + b) & 0xff, 0).toString(16).padStart(2, "0");
const frame = (body) => `$${body}#${sum(body)}`;
const hex = (s) => Buffer.from(s, "latin1").toString("hex");
const le16 = (v) => (v & 0xff).toString(16).padStart(2, "0") + ((v >> 8) & 0xff).toString(16).padStart(2, "0");

// vorn with --gdb 0: the port it names on standard error.
function startVorn(args = []) {
  const child = spawn(vorn, ["--gdb", "0", "--load", "prog.bin@8000", "--pc", "8000", ...args],
                      { cwd: dir, env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  let stdout = "";
  child.stdout.on("data", (d) => (stdout += d));
  const port = new Promise((resolve, reject) => {
    child.stderr.on("data", (d) => {
      stderr += d;
      const m = /gdb server on 127\.0\.0\.1:(\d+)/.exec(stderr);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", () => reject(new Error(`vorn ended before it listened:\n${stderr}`)));
  });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return { child, port, exited, stderr: () => stderr, stdout: () => stdout };
}

// A client as the protocol has it: raw bytes out, acknowledgements and
// packets in, in order.
async function connect(port) {
  const socket = net.connect(port, "127.0.0.1");
  await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
  let pending = "";
  let closed = false;
  socket.setEncoding("latin1");
  socket.on("data", (d) => (pending += d));
  socket.on("close", () => (closed = true));
  const waitUntil = async (pred, what, ms = 20000) => {
    const deadline = performance.now() + ms;
    for (;;) {
      const r = pred();
      if (r !== undefined) return r;
      if (performance.now() > deadline) throw new Error(`${what}: nothing came; pending ${JSON.stringify(pending)}`);
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const client = {
    raw: (s) => socket.write(Buffer.from(s, "latin1")),
    // The next thing received: "+", "-", or a packet's body (checked).
    next: (what = "an answer", ms) =>
      waitUntil(() => {
        if (pending.startsWith("+") || pending.startsWith("-")) {
          const c = pending[0];
          pending = pending.slice(1);
          return c;
        }
        const m = /^\$([^#]*)#([0-9a-f]{2})/.exec(pending);
        if (!m) return undefined;
        assert.equal(m[2], sum(m[1]), `checksum of ${m[1]}`);
        pending = pending.slice(m[0].length);
        return m[1].replace(/\}(.)/g, (_, c) => String.fromCharCode(c.charCodeAt(0) ^ 0x20));
      }, what, ms),
    // A packet sent; its "+" and its reply.
    ask: async (body, what = body) => {
      client.raw(frame(body));
      assert.equal(await client.next(`${what}: ack`), "+", `${what} acknowledged`);
      return client.next(what);
    },
    pending: () => pending,
    closed: () => closed,
    end: () => socket.end(),
    quiet: async (ms) => {
      await new Promise((r) => setTimeout(r, ms));
      return pending;
    },
  };
  return client;
}

const pcOf = (stop) => /0b:([0-9a-f]{4});/.exec(stop)?.[1];

async function z88dk() {
  const vm = startVorn();
  const c = await connect(await vm.port);
  c.raw("+");
  assert.equal(await c.ask("qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+"),
               "PacketSize=4000;qXfer:features:read+");
  const xml = await c.ask("qXfer:features:read:target.xml:0,ffb");
  assert.ok(xml.startsWith("l"), xml);
  assert.match(xml, /<architecture>z80<\/architecture>/);
  assert.match(xml, /org\.gnu\.gdb\.z80\.cpu/);
  assert.deepEqual([...xml.matchAll(/<reg name="([^"]+)" bitsize="16"/g)].map((m) => m[1]),
                   ["af", "bc", "de", "hl", "af'", "bc'", "de'", "hl'", "ix", "iy", "sp", "pc", "ir"]);
  // Waiting before the first instruction.
  const first = await c.ask("?");
  assert.match(first, /^T05/, "a T stop reply, never S");
  assert.equal(pcOf(first), "0000");
  const regs = await c.ask("g");
  assert.match(regs, /^[0-9a-f]{52}$/);
  assert.equal(regs.slice(44, 48), "0000", "PC is the twelfth");
  assert.match(await c.ask("m0,4"), /^[0-9a-f]{8}$/);
  // G writes them all back, in the same order.
  const changed = regs.slice(0, 4) + le16(0x1234) + regs.slice(8);
  assert.equal(await c.ask(`G${changed}`), "OK");
  assert.equal(await c.ask("p1"), le16(0x1234));
  // A breakpoint where the program starts: the machine boots, --pc puts it there.
  assert.equal(await c.ask("Z0,8000,1"), "OK");
  c.raw(frame("c"));
  assert.equal(await c.next("c: ack"), "+");
  const hit = await c.next("the breakpoint", 60000);
  assert.match(hit, /^T05/);
  assert.equal(pcOf(hit), le16(0x8000), hit);
  assert.equal(pcOf(await c.ask("s")), le16(0x8002));
  // i over an instruction that is no call steps it; over a call it stops where the call returns.
  assert.equal(pcOf(await c.ask("i3")), le16(0x8005));
  const over = await c.ask("i3");
  assert.equal(pcOf(over), le16(0x8008), over);
  assert.equal((await c.ask("p0")).slice(2, 4), "06", "A was 5 and the call added 1");
  // qRcmd: the monitor's text in O packets, then OK and nothing after it.
  c.raw(frame(`qRcmd,${hex("m 8000 2")}`));
  assert.equal(await c.next(), "+");
  let text = "";
  for (let p; (p = await c.next()) !== "OK";) {
    assert.ok(p.startsWith("O"), p);
    text += Buffer.from(p.slice(1), "hex").toString("latin1");
  }
  assert.match(text, /8000\s+3E 05/);
  assert.equal(await c.quiet(200), "", "nothing after OK");
  c.raw(frame(`qRcmd,${hex("nosuch")}`));
  assert.equal(await c.next(), "+");
  assert.match(Buffer.from((await c.next()).slice(1), "hex").toString(), /unknown command/);
  assert.equal(await c.next(), "E01");
  assert.equal(await c.ask("z0,8000,1"), "OK");
  assert.equal(await c.ask("D"), "OK");
  c.end();
  // Detached, the machine runs on; a later client finds it stopped and may end it.
  await new Promise((r) => setTimeout(r, 300));
  const later = await connect(await vm.port);
  assert.match(await later.ask("?"), /^T05/);
  later.raw(frame("k"));
  assert.equal(await vm.exited, 0, vm.stderr());
}

async function dezog() {
  const vm = startVorn();
  const c = await connect(await vm.port);
  // DeZog asks for the description first, without qSupported.
  assert.match(await c.ask("qXfer:features:read:target.xml:0,1000"), /^l<\?xml/);
  // A second client while one is attached: refused, the first undisturbed.
  const second = net.connect(await vm.port, "127.0.0.1");
  await new Promise((r) => second.on("close", r));
  assert.match(vm.stderr(), /a second client refused/);
  assert.match(await c.ask("?"), /^T05/);
  // Run to the program's start, then move PC by P and run with a write watch.
  assert.equal(await c.ask("Z1,8000,0"), "OK");
  c.raw(frame("c"));
  assert.equal(await c.next(), "+", "c is answered by + first");
  assert.equal(pcOf(await c.next("the breakpoint", 60000)), le16(0x8000));
  assert.equal(await c.ask("z1,8000,0"), "OK");
  assert.equal(await c.ask("Z2,9000,1"), "OK");
  c.raw(frame("c"));
  assert.equal(await c.next(), "+");
  const watched = await c.next("the watchpoint");
  assert.match(watched, /^T05watch:9000;0a:[0-9a-f]{4};0b:0580;$/, watched);
  assert.equal(await c.ask("z2,9000,1"), "OK");
  assert.equal(await c.ask(`P0b=${le16(0x8000)}`), "OK");
  assert.equal(await c.ask("p0b"), le16(0x8000));
  // Running the loop at 8008, 0x03 stops it.
  c.raw(frame("c"));
  assert.equal(await c.next(), "+");
  await new Promise((r) => setTimeout(r, 200));
  c.raw("\x03");
  const stopped = await c.next("the interrupt");
  assert.match(stopped, /^T05/);
  assert.equal(await c.ask("p0b"), le16(0x8008));
  c.raw(frame("k"));
  assert.equal(await vm.exited, 0, vm.stderr());
}

async function careless() {
  const vm = startVorn();
  const c = await connect(await vm.port);
  c.raw("noise");
  c.raw("$?#00");
  assert.equal(await c.next(), "-", "a bad checksum");
  c.raw(frame("m" + "0".repeat(20000)));
  assert.equal(await c.next(), "+");
  assert.equal(await c.next("an oversized packet"), "E01");
  for (const [body, reply] of [["m10000000000,4", "E01"], ["mzz,1", "E01"], ["M8000,2:zz", "E01"],
                                ["p99", "E01"], ["P0b=1", "E01"], ["G12", "E01"], ["Z9,0,1", ""],
                                ["vMustReplyEmpty", ""], ["qC", "QC1"], ["qfThreadInfo", "m1"],
                                ["qsThreadInfo", "l"], ["Hg0", "OK"], ["qAttached", "1"]])
    assert.equal(await c.ask(body), reply, body);
  // A packet cut in the middle by a dropped connection: the machine runs on,
  // and the next client is served.
  c.raw("$m0,");
  c.end();
  await new Promise((r) => setTimeout(r, 300));
  const next = await connect(await vm.port);
  assert.match(await next.ask("?"), /^T05/);
  next.raw(frame("k"));
  assert.equal(await vm.exited, 0, vm.stderr());

  // A bad port and a port in use: status 2 with the reason, before anything runs.
  const bad = spawnSync(vorn, ["--gdb", "70000"], { cwd: dir, env, encoding: "utf8" });
  assert.equal(bad.status, 2, bad.stderr);
  assert.match(bad.stderr, /--gdb: must be a port 0-65535/);
  const holder = net.createServer().listen(0, "127.0.0.1");
  await new Promise((r) => holder.once("listening", r));
  const busy = spawnSync(vorn, ["--gdb", String(holder.address().port)], { cwd: dir, env, encoding: "utf8" });
  holder.close();
  assert.equal(busy.status, 2, busy.stderr);
  assert.match(busy.stderr, /--gdb: cannot listen on 127\.0\.0\.1:\d+: Address already in use/);
}

try {
  await z88dk();
  await dezog();
  await careless();
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
