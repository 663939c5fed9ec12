// Measures, in the page, round trips per second of a trivial call and the
// throughput of 1 MiB payloads, then POSTs {roundTripsPerSecond, mibPerSecond}
// to window.BENCH_REPORT. `window.benchCall(payload)` is the call under test.
(async function () {
  const ROUNDS = 2000;
  const MIB_ROUNDS = 32;
  const big = new Uint8Array(1024 * 1024);
  for (let i = 0; i < big.length; ++i) big[i] = i & 0xff;

  for (let i = 0; i < 50; ++i) await window.benchCall({});  // warm up
  let start = performance.now();
  for (let i = 0; i < ROUNDS; ++i) await window.benchCall({});
  const roundTripsPerSecond = ROUNDS / ((performance.now() - start) / 1000);

  await window.benchCall(big);
  start = performance.now();
  for (let i = 0; i < MIB_ROUNDS; ++i) await window.benchCall(big);
  const mibPerSecond = MIB_ROUNDS / ((performance.now() - start) / 1000);

  await fetch(window.BENCH_REPORT, { method: 'POST', body: JSON.stringify({ roundTripsPerSecond, mibPerSecond }) });
})();
