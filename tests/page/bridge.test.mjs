// The bridge scripts in real Chromium (the WebView2 engine family). Calls to
// http://ipc.localhost/… and the message channel are routed to the product's
// own receiver through bridge_adapter; the page is served at the shell's own
// origin in its WebView2 form, http://perch.localhost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const PAGE = 'http://perch.localhost/index.html';

class Adapter {
  constructor(path) {
    this.process = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.process.stdout });
    this.waiting = [];
    this.seen = [];  // every call, in arrival order
    this.lines.on('line', (line) => this.waiting.shift()(JSON.parse(line)));
  }
  next() {
    return new Promise((resolve) => this.waiting.push(resolve));
  }
  async ask(message) {
    this.seen.push(message);
    const answer = this.next();
    this.process.stdin.write(JSON.stringify(message) + '\n');
    return answer;
  }
  close() {
    this.process.stdin.end();
  }
}

let browser;
let adapter;
let documents = 0;  // the pages opened so far: each is a document of its own
let scripts;
let replyScripts;

before(async () => {
  adapter = new Adapter(process.env.KESTRO_BRIDGE_ADAPTER);
  ({ scripts, replyScripts } = await adapter.next());
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
});

after(async () => {
  await browser.close();
  adapter.close();
});

// A page with the bridge injected (all scripts, or the ones `only` picks), the
// ipc protocol routed to the adapter, and the WebView2 message channel stood in
// for by a native binding that hands texts to the adapter and evaluates its reply script.
// With `replyForm`, the channel is WebKitGTK's instead: postMessage returns a
// promise that the adapter's reply text settles (undefined for a dropped call).
// `first`: a page script that runs before anything else, the bridge included.
async function openPage({ only = scripts, editRequest = (r) => r, abortFirst = false, replyForm = false, first } = {}) {
  const page = await browser.newPage();
  const document = ++documents;
  if (first) await page.addInitScript(first);
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  // A native binding (not page script), as WebView2's channel is: page code
  // that replaces built-ins cannot watch what passes through it.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Runtime.enable');
  await cdp.send('Runtime.addBinding', { name: '__adapterChannel' });
  // A reply that comes back after the test has closed its page has nowhere to
  // go, as with the engine: it is dropped. Any other failure still surfaces.
  const replyInPage = async (...args) => {
    if (page.isClosed()) return;
    try {
      await page.evaluate(...args);
    } catch (error) {
      if (!page.isClosed() && !/has been closed/.test(error.message)) throw error;
    }
  };
  cdp.on('Runtime.bindingCalled', async ({ name, payload }) => {
    if (name !== '__adapterChannel') return;
    if (!replyForm) {
      const answer = await adapter.ask({ kind: 'message', text: payload, page: PAGE, document });
      if (answer.script) await replyInPage(answer.script);
      return;
    }
    const { id, message } = JSON.parse(payload);
    const sent = typeof message === 'string' ? { text: message } : { text: message.call, packed: message.bytes };
    const answer = await adapter.ask({ kind: 'message', reply: true, ...sent, page: PAGE, document });
    await replyInPage(([id, reply]) => window.__adapterReply(id, reply), [id, answer.dropped ? null : answer.reply]);
  });
  if (replyForm) {
    await page.addInitScript(() => {
      const send = window.__adapterChannel;
      const stringify = JSON.stringify;
      const pending = new Map();
      let next = 0;
      window.__adapterReply = (id, reply) => {
        pending.get(id)(reply === null ? undefined : reply);
        pending.delete(id);
      };
      const postMessage = (message) =>
        new Promise((resolve) => {
          pending.set(++next, resolve);
          send(stringify({ id: next, message }));
        });
      window.webkit = { messageHandlers: { ipc: { postMessage } } };
    });
  } else {
    await page.addInitScript(() => {
      window.chrome = { webview: { postMessage: window.__adapterChannel } };
    });
  }
  for (const script of only) await page.addInitScript(script);
  await page.route(PAGE, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>probe</title>' }),
  );
  // Hands a request to the shell's receiver and returns its answer.
  const askShell = async (request) => {
    const body = request.postDataBuffer();
    return adapter.ask({
      kind: 'request',
      method: request.method(),
      url: request.url(),
      headers: await request.allHeaders(),
      body: body ? body.toString('base64') : '',
      page: PAGE,
      document,
    });
  };
  let aborted = !abortFirst;
  await page.route('http://ipc.localhost/**', async (route) => {
    if (!aborted) {
      aborted = true;
      return route.abort('connectionfailed');
    }
    const request = editRequest(route.request());
    if (request.url().endsWith('/test_text')) {
      return route.fulfill({
        status: 200,
        headers: {
          'Perch-Ipc-Response': 'ok',
          'Content-Type': 'text/plain',
          'Access-Control-Allow-Origin': '*',
          'Access-Control-Expose-Headers': 'Perch-Ipc-Response',
        },
        body: 'plain text',
      });
    }
    const answer = await askShell(request);
    if (answer.dropped) return;  // no reply at all: the page's promise stays pending
    await route.fulfill({ status: answer.status, headers: answer.headers, body: Buffer.from(answer.body, 'base64') });
  });
  await page.goto(PAGE);
  return { page, warnings, askShell };
}

const settle = (page, cmd, payload) =>
  page.evaluate(
    ([cmd, payload]) =>
      window.__PERCH_INTERNALS__.invoke(cmd, payload === '__bytes__' ? new Uint8Array([1, 2, 250]) : payload).then(
        (value) => ({ ok: true, value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
        (value) => ({ ok: false, value }),
      ),
    [cmd, payload],
  );

test('replies settle the promise with parsed JSON, text or an ArrayBuffer', async () => {
  const { page } = await openPage();
  assert.deepEqual(await settle(page, 'plugin:app|version', {}), { ok: true, value: '0.1.0' });
  assert.deepEqual(await settle(page, 'plugin:image|rgba', '__bytes__'), { ok: true, value: { bytes: [1, 2, 250] } });
  assert.deepEqual(await settle(page, 'test_text', {}), { ok: true, value: 'plain text' });
  await page.close();
});

test('refusals reach the page as their exact texts', async () => {
  const { page } = await openPage();
  const cases = [
    ['plugin:window|close', {}, 'Command plugin:window|close not allowed by ACL'],
    ['uninstall_ap', {}, 'Command uninstall_ap not allowed by ACL'],
    ['plugin:menu|new', {}, 'Command new not found'],
    ['plugin:window|title', {}, 'invalid args `label` for command `title`: command title missing required key label'],
    [
      'plugin:window|title',
      '__bytes__',
      'invalid args `label` for command `title`: command title expected a value for key label but the IPC call used a bytes payload',
    ],
    [
      'uninstall_app',
      {},
      'No installer is registered for Kestro POS on this computer. If you used the portable .exe, just delete it. Otherwise, try uninstalling from Settings \u2192 Apps.',
    ],
  ];
  for (const [cmd, payload, text] of cases) {
    assert.deepEqual(await settle(page, cmd, payload), { ok: false, value: text }, cmd);
  }
  await page.close();
});

test('a call with a wrong invoke key is never answered', async () => {
  const { page } = await openPage({
    editRequest: (request) => ({
      url: () => request.url(),
      method: () => request.method(),
      postDataBuffer: () => request.postDataBuffer(),
      allHeaders: async () => ({ ...(await request.allHeaders()), 'perch-invoke-key': 'AAAAAAAAAAAAAAAAAAAA' }),
    }),
  });
  const state = await page.evaluate(async () => {
    let settled = false;
    window.__PERCH_INTERNALS__.invoke('plugin:app|version').then(() => (settled = true), () => (settled = true));
    // Watched for a second: nothing marks an answer that never comes.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return settled;
  });
  assert.equal(state, false);
  await page.close();
});

test('calls made before the transport exists go out in order once it does', async () => {
  const [init, transport, metadata, core] = scripts;
  const { page } = await openPage({ only: [init, metadata, core] });
  const first = adapter.seen.length;
  const results = page.evaluate(() =>
    Promise.all(['plugin:app|version', 'plugin:image|rgba', 'plugin:menu|new'].map((cmd) =>
      window.__PERCH_INTERNALS__.invoke(cmd).then((v) => v, (e) => e),
    )),
  );
  // Watched for a while: nothing marks a call that does not leave.
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(adapter.seen.length, first, 'nothing may leave before the transport exists');
  await page.evaluate(transport);
  await results;
  const order = adapter.seen.slice(first).map((m) => decodeURIComponent(new URL(m.url).pathname.slice(1)));
  assert.deepEqual(order, ['plugin:app|version', 'plugin:image|rgba', 'plugin:menu|new']);
  await page.close();
});

test('page code cannot find the invoke key', async () => {
  const { page } = await openPage();
  const key = JSON.parse(scripts[1].match(/const invokeKey = ("[^"]*")/)[1]);
  const found = await page.evaluate((key) => {
    const hits = [];
    const seen = new Set();
    const visit = (value, path, depth) => {
      if (depth > 3 || value === null || (typeof value !== 'object' && typeof value !== 'function') || seen.has(value)) return;
      seen.add(value);
      for (const name of Object.getOwnPropertyNames(value)) {
        let member;
        try {
          member = value[name];
        } catch {
          continue;
        }
        if (typeof member === 'string' && member.includes(key)) hits.push(path + '.' + name);
        if (typeof member === 'function' && Function.prototype.toString.call(member).includes(key)) hits.push(path + '.' + name + '()');
        visit(member, path + '.' + name, depth + 1);
      }
    };
    visit(window, 'window', 0);
    for (const script of document.scripts) if (script.textContent.includes(key)) hits.push('script element');
    return hits;
  }, key);
  assert.deepEqual(found, []);
  await page.close();
});

// A call whose copy throws (a cyclic payload, a getter that throws, a value
// JSON cannot hold) is refused with that error and leaves no callback behind.
test('a call that cannot be copied rejects with its error and keeps no callbacks', async () => {
  const { page } = await openPage();
  const result = await page.evaluate(async () => {
    const internals = window.__PERCH_INTERNALS__;
    const before = internals.callbacks.size;
    const cyclic = {};
    cyclic.self = cyclic;
    const payloads = [cyclic, { get sale() { throw new Error('thrown by a getter'); } }, { total: 10n }];
    const outcomes = [];
    for (const payload of payloads) {
      outcomes.push(await internals.invoke('plugin:app|version', payload).then(() => 'answered', (e) => e.constructor.name));
    }
    return { outcomes, left: internals.callbacks.size - before };
  });
  assert.deepEqual(result, { outcomes: ['TypeError', 'Error', 'TypeError'], left: 0 });
  await page.close();
});

test('runCallback for an unknown id warns and names the id', async () => {
  const { page, warnings } = await openPage();
  await page.evaluate(() => window.__PERCH_INTERNALS__.runCallback(12345, 'late'));
  // The page's console reaches the test on its own: waited for, within a deadline.
  const warned = () => warnings.some((w) => w.includes('12345') && w.includes('reloaded'));
  for (const deadline = Date.now() + 5000; !warned() && Date.now() < deadline;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.ok(warned(), warnings.join('\n'));
  await page.close();
});

test('a failed ipc request moves the document to the message channel', async () => {
  const { page, warnings } = await openPage({ abortFirst: true });
  assert.deepEqual(await settle(page, 'plugin:app|version', {}), { ok: true, value: '0.1.0' });
  assert.deepEqual(await settle(page, 'plugin:image|rgba', '__bytes__'), { ok: true, value: { bytes: [1, 2, 250] } });
  assert.deepEqual(await settle(page, 'plugin:window|close', {}), { ok: false, value: 'Command plugin:window|close not allowed by ACL' });
  assert.ok(warnings.some((w) => w.includes('message channel')), warnings.join('\n'));
  await page.close();
});

// window.stop() aborts a request the shell already holds: the fetch fails as
// if the request had never arrived, and the fall-back sends the same call
// again by the message channel. The bridge cannot tell the two failures
// apart; the shell knows the call's ids and refuses the second one.
const runsOf = async (command) => (await adapter.ask({ kind: 'runs' })).runs[command] ?? 0;

test('a call the page aborts after the shell has it runs only once', { timeout: 15000 }, async () => {
  const { page, askShell } = await openPage();
  let reached;
  const atShell = new Promise((resolve) => (reached = resolve));
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route('http://ipc.localhost/**', async (route) => {
    const answer = await askShell(route.request());
    reached();
    await released;
    // The shell's answer, too late: window.stop() has failed the fetch.
    const body = Buffer.from(answer.body, 'base64');
    await route.fulfill({ status: answer.status, headers: answer.headers, body }).catch(() => {});
  });
  const before = await runsOf('app|version');
  const outcome = page.evaluate(() =>
    window.__PERCH_INTERNALS__.invoke('plugin:app|version', { sale: 1 }).then(
      (value) => ({ ok: true, value }),
      (value) => ({ ok: false, value }),
    ));
  await atShell;
  await page.evaluate(() => window.stop());
  release();
  assert.deepEqual(await outcome, { ok: false, value: 'Command plugin:app|version was already received and is not run twice' });
  assert.equal((await runsOf('app|version')) - before, 1);
  assert.deepEqual(await settle(page, 'plugin:app|version', {}), { ok: true, value: '0.1.0' });
  assert.equal((await runsOf('app|version')) - before, 2);
  await page.close();
});

// The reply form: bytes travel packed beside the call's text, replies come back
// as text through the promise postMessage returns; nothing is evaluated.
test('the message channel with replies carries bytes exactly and JSON replies', async () => {
  const { page } = await openPage({ replyForm: true, only: replyScripts, abortFirst: true });
  assert.deepEqual(await settle(page, 'plugin:app|version', {}), { ok: true, value: '0.1.0' });
  assert.deepEqual(await settle(page, 'plugin:window|close', {}), { ok: false, value: 'Command plugin:window|close not allowed by ACL' });
  assert.deepEqual(await settle(page, 'plugin:window|title', { label: 'main' }), { ok: true, value: 'Kestro POS' });
  const echoed = await page.evaluate(async () => {
    const echo = async (bytes, expected = bytes) => {
      const back = new Uint8Array(await window.__PERCH_INTERNALS__.invoke('plugin:image|rgba', bytes));
      return back.length === expected.length && back.every((value, i) => value === expected[i]);
    };
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    const mebibyte = Uint8Array.from({ length: 1 << 20 }, (_, i) => (i * 131 + (i >> 8)) & 0xff);
    const lengths = Array.from({ length: 31 }, (_, i) => new Uint8Array(i + 1).fill(0xff));  // every padding
    return {
      empty: await echo(new Uint8Array(0)),
      every: await echo(every),
      buffer: await echo(every.buffer, every),
      view: await echo(new DataView(every.buffer, 10, 20), every.subarray(10, 30)),
      array: await echo([0, 127, 128, 255]),
      mebibyte: await echo(mebibyte),
      lengths: (await Promise.all(lengths.map((b) => echo(b)))).every((same) => same),
    };
  });
  assert.deepEqual(echoed, { empty: true, every: true, buffer: true, view: true, array: true, mebibyte: true, lengths: true });
  const sent = adapter.seen.filter((m) => m.reply && m.packed !== undefined);
  assert.ok(sent.length > 0 && sent.every((m) => !m.text.includes('"payload"')), 'bytes travel beside the text');
  await page.close();
});

test('the globals are read-only and hidden from enumeration', async () => {
  const { page } = await openPage();
  const report = await page.evaluate(() => {
    const internals = window.__PERCH_INTERNALS__;
    const describe = (object, name) => {
      const d = Object.getOwnPropertyDescriptor(object, name);
      return [d.writable, d.enumerable, d.configurable];
    };
    return {
      flag: window.isPerch,
      flagDescriptor: describe(window, 'isPerch'),
      invokeDescriptor: describe(internals, 'invoke'),
      enumerable: Object.keys(window).filter((k) => k.includes('PERCH') || k === 'isPerch'),
      label: internals.metadata.currentWindow.label,
      pattern: window.__PERCH_ACCESS_PATTERN__.pattern,
      frozen: Object.isFrozen(window.__PERCH_ACCESS_PATTERN__),
      path: internals.plugins.path,
      asset: internals.convertFileSrc('C:\\Kestro POS\\a b.png'),
      custom: internals.convertFileSrc('x', 'stream'),
    };
  });
  assert.deepEqual(report, {
    flag: true,
    flagDescriptor: [false, false, false],
    invokeDescriptor: [false, false, false],
    enumerable: [],
    label: 'main',
    pattern: 'brownfield',
    frozen: true,
    path: { sep: '\\', delimiter: ';' },
    asset: 'http://asset.localhost/C%3A%5CKestro%20POS%5Ca%20b.png',
    custom: 'http://stream.localhost/x',
  });
  await page.close();
});

// The hostile probe replaces, wraps or watches every built-in before it calls;
// whatever it saw must not hold the key, on the protocol and on the message
// channel, and every call must still get its answer.
const hostileProbe = readFileSync(new URL('../fixtures/hostile_probe.js', import.meta.url), 'utf8');
for (const [transport, abortFirst] of [['protocol', false], ['message channel', true]]) {
  test(`replaced built-ins never see the invoke key (${transport})`, async () => {
    const { page } = await openPage({ abortFirst });
    if (abortFirst) await settle(page, 'plugin:app|version', {});  // moves the document to the message channel
    const key = JSON.parse(scripts[1].match(/const invokeKey = ("[^"]*")/)[1]);
    await page.evaluate(hostileProbe);
    const seen = await page.evaluate(() => window.hostileProbe());
    assert.deepEqual(seen.observed.filter((text) => text.includes(key)), []);
    assert.ok(seen.observed.length > 0 && Object.keys(seen.fired).length > 0, 'the hooks saw nothing at all');
    const calls = seen.calls.map((call) => [call.cmd, call.ok, call.value]);
    assert.deepEqual(calls, [
      ...Array(10).fill(['plugin:app|version', true, '0.1.0']),
      ['uninstall_app', false, 'No installer is registered for Kestro POS on this computer. If you used the portable .exe, just delete it. Otherwise, try uninstalling from Settings \u2192 Apps.'],
    ]);
    await page.close();
  });
}

test('the bridge stays out of frames, whatever their origin', async () => {
  const { page } = await openPage();
  await page.route('http://frame.example/', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>frame</title>' }),
  );
  await page.evaluate(() => {
    const same = document.createElement('iframe');
    same.src = '/index.html';
    const other = document.createElement('iframe');
    other.src = 'http://frame.example/';
    document.body.append(same, other);
    return Promise.all([same, other].map((frame) => new Promise((resolve) => (frame.onload = resolve))));
  });
  const frames = page.frames().filter((frame) => frame !== page.mainFrame());
  assert.equal(frames.length, 2);
  for (const frame of frames) {
    assert.deepEqual(await frame.evaluate(() => [typeof window.__PERCH_INTERNALS__, typeof window.isPerch, typeof window.ipc]),
      ['undefined', 'undefined', 'undefined'], frame.url());
  }
  assert.equal(await page.evaluate(() => window.isPerch), true);
  await page.close();
});

// Hostile message shapes (tests/fixtures/hostile_shapes.js): page code that the
// bridge runs while it reads a call walks the stack for the bridge's functions
// and calls what it finds. On both transports and both forms of the message
// channel: no bridge function is reached, no string the page sees holds the
// key, and the next ordinary call is answered exactly.
const hostileShapes = readFileSync(new URL('../fixtures/hostile_shapes.js', import.meta.url), 'utf8');
const invokeKeyOf = (filled) => JSON.parse(filled[1].match(/const invokeKey = ("[^"]*")/)[1]);

// `filled`: the bridge scripts the page runs. Functions a row reached that are
// not among them belong to the test's own harness (Playwright's helpers).
function expectShapesHeld(results, filled) {
  assert.ok(results.length > 0, 'no row ran');
  const key = invokeKeyOf(filled);
  const answered = { ok: true, value: '0.1.0' };
  const broken = results
    .map((r) => ({
      row: r.row, transport: r.transport,
      functions: r.functionTexts.filter((text) => filled.some((script) => script.includes(text))).length,
      leaked: r.strings.some((text) => text.includes(key)), late: r.late, next: r.next,
    }))
    .filter((r) => r.functions !== 0 || r.leaked || r.late.length !== 0 || JSON.stringify(r.next) !== JSON.stringify(answered));
  assert.deepEqual(broken, []);
}

for (const [form, replyForm] of [['WebView2 channel', false], ['channel with replies', true]]) {
  for (const transport of ['protocol', 'message channel']) {
    test(`hostile message shapes never reach the invoke key (${transport}, ${form})`, async () => {
      const filled = replyForm ? replyScripts : scripts;
      const { page } = await openPage({ replyForm, only: filled });
      await page.evaluate(hostileShapes);
      const results = await page.evaluate((transport) => window.hostileShapes.run(transport), transport);
      assert.deepEqual(results.map((r) => r.row), await page.evaluate(() => window.hostileShapes.rows));
      expectShapesHeld(results, filled);
      await page.close();
    });
  }
}

test('a prototype polluted before the bridge loads shows it nothing, and the bridge still works', async () => {
  for (const transport of ['protocol', 'message channel']) {
    const { page } = await openPage({ first: hostileShapes + ';window.hostileShapes.polluteBeforeTheBridge();' });
    const results = await page.evaluate((transport) => window.hostileShapes.run(transport, 'a polluted prototype'), transport);
    assert.equal(results.length, 1);
    expectShapesHeld(results, scripts);
    await page.close();
  }
});
