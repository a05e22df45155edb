#!/usr/bin/env node
// Drives the real window (offscreen, over Chromium's debugging protocol) with many small JSON
// files and prints three figures against their targets:
//   listed     time from the desktop drop to the list showing every file         (target 1 s)
//   slowest    slowest page round trip (a trivial evaluate) while they convert   (target 100 ms)
//   final      engine's end time of the task to the final state on screen        (target 1 s)
// Usage: TRANSMUTO_BIN=build/transmuto node bench/shell/many-files.mjs [FILES]
// Needs frontend/node_modules (npm ci in frontend/).
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
const { launch } = await import(path.join(here, '../../frontend/e2e/harness.mjs'))

const count = Number(process.argv[2] ?? 1000)
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'transmuto-many-'))
const inputs = path.join(dir, 'in')
fs.mkdirSync(inputs)
const files = []
for (let i = 0; i < count; i++) {
  const file = path.join(inputs, `rows-${String(i).padStart(4, '0')}.json`)
  fs.writeFileSync(file, JSON.stringify([{ id: i, name: `row ${i}`, ok: i % 2 === 0 }, { id: -i, name: 'x', ok: false }]))
  files.push(file)
}

const outDir = path.join(dir, 'out')
// The output folder comes from the folder dialog, answered by the test seam.
const app = await launch({ dialogs: [outDir], dataDir: path.join(dir, 'home') })
const { page } = app
try {
  await page.getByTestId('pair-json-csv').waitFor()

  // 1. Listing: a desktop drop of every file onto the drop zone, until the list says so.
  const zone = await page.getByTestId('drop-zone').boundingBox()
  const at = { x: Math.round(zone.x + zone.width / 2), y: Math.round(zone.y + zone.height / 2) }
  const listedMs = await page.evaluate(async ({ files, at, count }) => {
    const t0 = performance.now()
    App.test.simulateDrop(files, at.x, at.y)
    await new Promise((resolve) => {
      const done = () => {
        const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('conversion')
        if (store.selectedFiles.length >= count) return resolve()
        requestAnimationFrame(done)
      }
      done()
    })
    // One more frame: the list drawn, not only the state filled.
    await new Promise((r) => requestAnimationFrame(() => r()))
    return performance.now() - t0
  }, { files, at, count })
  console.log(`listed   ${listedMs.toFixed(1).padStart(9)} ms   target 1000 ms   ${listedMs <= 1000 ? 'met' : 'MISSED'}`)

  // 2. Conversion: the final event's arrival and the final state's appearance are recorded in the
  // page; meanwhile the page is asked a trivial question over and over.
  await page.evaluate(() => {
    window.__bench = { events: 0, shownAt: null }
    App.on('conversionProgress', () => window.__bench.events++)
    const chip = () => document.querySelector('[data-testid=task-status]')?.textContent?.trim()
    new MutationObserver(() => {
      if (window.__bench.shownAt === null && window.__bench.taskId && chip() === 'Completed') window.__bench.shownAt = Date.now()
    }).observe(document.body, { subtree: true, childList: true, characterData: true })
  })
  const taskId = await page.evaluate(async (outDir) => {
    const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('conversion')
    await store.setSourceFormat('json')
    await store.setTargetFormat('csv')
    await store.selectOutputDirectory()
    if (store.outputDirectory !== outDir) throw new Error(`output folder not set: "${store.outputDirectory}"`)
    await store.startConversion()
    window.__bench.taskId = store.currentTaskID
    return store.currentTaskID
  }, outDir)
  const trips = []
  let ended = null
  for (;;) {
    const t0 = performance.now()
    const shownAt = await page.evaluate(() => window.__bench.shownAt)
    trips.push(performance.now() - t0)
    if (shownAt !== null) break
    if (trips.length > 20000) throw new Error('the final state never showed')
  }
  const progress = await page.evaluate((id) => App.GetConversionProgress(id), taskId)
  ended = Date.parse(progress.data.endTime.replace(/(\.\d{3})\d+/, '$1'))
  const shownAt = await page.evaluate(() => window.__bench.shownAt)
  const events = await page.evaluate(() => window.__bench.events)
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0)
  const slowest = Math.max(...trips)
  const line = (name, value, target) => console.log(`${name.padEnd(8)} ${value.toFixed(1).padStart(9)} ms   target ${target} ms   ${value <= target ? 'met' : 'MISSED'}`)
  console.log(`${count} JSON files -> CSV, task ${taskId}: ${progress.data.successCount} converted, ${events} progress events, ${trips.length} round trips, page heap ${(heap / 1048576).toFixed(0)} MB`)
  line('slowest', slowest, 100)
  line('final', shownAt - ended, 1000)
} finally {
  await app.close()
  fs.rmSync(dir, { recursive: true, force: true })
}
