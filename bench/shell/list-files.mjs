// Adding a long list in the real window: N small JSON files (1,000 unless given) dropped at once,
// timed from the drop to the count "N files selected" on screen, with the number of list rows the
// page actually rendered. Usage: node bench/shell/list-files.mjs [N] [RUNS]
// (TRANSMUTO_BIN names the program; build/transmuto by default.)
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { launch } from '../../frontend/e2e/harness.mjs'

const count = Number(process.argv[2] ?? 1000)
const runs = Number(process.argv[3] ?? 3)
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'transmuto-list-'))
const files = []
for (let i = 0; i < count; i++) {
  const file = path.join(dir, `row-${String(i).padStart(5, '0')}.json`)
  fs.writeFileSync(file, JSON.stringify([{ i, name: `row ${i}` }]))
  files.push(file)
}
const app = await launch({ dataDir: path.join(dir, 'home') })
try {
  const { page } = app
  await page.getByTestId('drop-zone').waitFor()
  const times = []
  for (let run = 0; run < runs; run++) {
    const ms = await page.evaluate(async ({ files, count }) => {
      const started = performance.now()
      App.test.simulateDrop(files, 400, 400)
      const want = `${count} files selected`
      while (document.querySelector('[data-testid=files-count]')?.textContent !== want) {
        await new Promise((r) => requestAnimationFrame(r))
      }
      return performance.now() - started
    }, { files, count })
    const rows = await page.locator('[data-testid=file-list] .file-item').count()
    times.push(ms)
    console.log(`run ${run + 1}: ${count} files listed in ${ms.toFixed(0)} ms, ${rows} rows rendered`)
    await page.getByTestId('clear-files').click()
    await page.getByTestId('drop-zone').waitFor()
  }
  times.sort((a, b) => a - b)
  console.log(`median: ${times[Math.floor(times.length / 2)].toFixed(0)} ms for ${count} files`)
} finally {
  await app.close()
  fs.rmSync(dir, { recursive: true, force: true })
}
