// Where the window's start-up goes: one start of the program offscreen with remote debugging,
// then the page's own timeline (navigation, first paint, load), the resources it loaded with
// their sizes, and the web engine's processes with their memory and command-line switches.
// Usage: TRANSMUTO_BIN=build/transmuto node bench/shell/profile.mjs   (from the repository root)
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { execSync } from 'node:child_process'

const require = createRequire(path.resolve('frontend/package.json'))
const { launch } = await import(path.resolve('frontend/e2e/harness.mjs'))
require('playwright-core')

// A heap snapshot of the page, summed by constructor (plain objects and closures by name,
// strings, compiled code and V8's internal arrays by kind), largest first.
async function heapSnapshotSummary(cdp) {
  const chunks = []
  const onChunk = ({ chunk }) => chunks.push(chunk)
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk)
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
  cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk)
  const { snapshot, nodes, strings } = JSON.parse(chunks.join(''))
  const fields = snapshot.meta.node_fields
  const types = snapshot.meta.node_types[0]
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f))
  const byKind = new Map()
  for (let i = 0; i < nodes.length; i += fields.length) {
    const type = types[nodes[i + typeAt]]
    const name = type === 'object' || type === 'closure' || type === 'native' ? strings[nodes[i + nameAt]] : `(${type})`
    const k = byKind.get(name) ?? { name, bytes: 0, count: 0 }
    k.bytes += nodes[i + sizeAt]
    k.count += 1
    byKind.set(name, k)
  }
  return [...byKind.values()].sort((a, b) => b.bytes - a.bytes)
}

// One process's PSS by kind of mapping: the web engine's library (code, and its read-only data
// and relocated tables), other libraries, anonymous memory and the heap, shared memory (the
// compositor's tiles and frames), fonts and data files.
function mappingSummary(pid) {
  const kinds = new Map()
  let kind = 'anon'
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line)
    if (head) {
      const [, perm, file] = head
      const code = perm.includes('x')
      if (!file) kind = 'anon'
      else if (file.startsWith('[')) kind = file === '[heap]' ? 'heap' : 'other'
      else if (/memfd:|\/dev\/shm\//.test(file)) kind = 'shared memory'
      else if (/\.(ttf|ttc|otf|pak|dat)$|fontconfig/.test(file)) kind = 'fonts and data'
      else if (file.includes('libQt6WebEngineCore')) kind = code ? 'engine code' : 'engine data'
      else kind = code ? 'other code' : 'other lib data'
      continue
    }
    const pss = /^Pss:\s+(\d+)/.exec(line)
    if (pss) kinds.set(kind, (kinds.get(kind) ?? 0) + Number(pss[1]))
  }
  return [...kinds].filter(([, kb]) => kb >= 512).sort((a, b) => b[1] - a[1])
    .map(([k, kb]) => `${k} ${(kb / 1024).toFixed(1)}`).join(', ') + ' (MiB)'
}

const spawnedAt = Date.now()
const app = await launch()
try {
  const { page } = app
  await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0)
  await page.getByTestId('pair-json-csv').waitFor()
  const t = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0]
    const paints = Object.fromEntries(performance.getEntriesByType('paint').map((p) => [p.name, Math.round(p.startTime)]))
    const resources = performance.getEntriesByType('resource').map((r) => ({
      name: r.name.replace(/^app:\/\/ui\//, ''), start: Math.round(r.startTime), end: Math.round(r.responseEnd), bytes: r.decodedBodySize,
    }))
    return {
      timeOrigin: performance.timeOrigin,
      domInteractive: Math.round(nav.domInteractive),
      domContentLoaded: Math.round(nav.domContentLoadedEventEnd),
      load: Math.round(nav.loadEventEnd),
      paints,
      resources,
      heapMiB: performance.memory ? Math.round(performance.memory.usedJSHeapSize / 1048576) : null,
      pairsShownAt: Math.round(performance.now()),
    }
  })
  // What the renderer holds once the page has settled: V8's heap and the DOM's size.
  await new Promise((r) => setTimeout(r, 3000))
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const { metrics } = await cdp.send('Performance.getMetrics')
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]))
  const heap = await cdp.send('Runtime.getHeapUsage')
  const domNodes = await page.evaluate(() => document.getElementsByTagName('*').length)
  console.log(`renderer: JS heap used ${(heap.usedSize / 1048576).toFixed(1)} of ${(heap.totalSize / 1048576).toFixed(1)} MiB; ` +
    `DOM nodes ${m.Nodes} (elements ${domNodes}), documents ${m.Documents}, layout objects ${m.LayoutObjects ?? '?'}, ` +
    `listeners ${m.JSEventListeners}, style recalcs ${m.RecalcStyleCount}`)
  console.log(`process start to navigation start: ${Math.round(t.timeOrigin - spawnedAt)} ms (Qt, the engine, the web profile, the renderer)`)
  console.log(`navigation to DOM interactive ${t.domInteractive} ms, DOMContentLoaded ${t.domContentLoaded} ms, load ${t.load} ms`)
  console.log(`paints: ${JSON.stringify(t.paints)}; JS heap used ${t.heapMiB} MiB`)
  for (const r of t.resources) console.log(`  ${String(r.start).padStart(5)}..${String(r.end).padStart(5)} ms ${String(r.bytes).padStart(8)} B ${r.name}`)
  const tree = execSync(`pstree -p -T ${app.child.pid} | grep -o '([0-9]\\+)' | tr -d '()'`).toString().split('\n').filter(Boolean)
  for (const pid of tree) {
    try {
      const pss = /Pss:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
      const type = cmd.find((a) => a.startsWith('--type=')) ?? 'browser (transmuto)'
      const switches = cmd.filter((a) => a.startsWith('--') && !a.startsWith('--type=') && !a.startsWith('--field-trial')).join(' ')
      console.log(`pid ${pid} ${type}: PSS ${Math.round(pss / 1024)} MiB ${switches.slice(0, 400)}`)
      console.log(`  ${mappingSummary(pid)}`)
    } catch {}
  }
  // Last, since taking the snapshot grows the renderer's memory.
  console.log('JS heap by constructor (self size, live objects):')
  const heapByKind = await heapSnapshotSummary(cdp)
  for (const k of heapByKind.slice(0, 15)) console.log(`  ${(k.bytes / 1048576).toFixed(2).padStart(6)} MiB ${String(k.count).padStart(7)} ${k.name}`)
} finally {
  await app.close()
}
