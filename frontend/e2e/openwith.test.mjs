// "Open with Transmuto": files named on the command line fill the list, and a later start hands
// its files to the open window instead of opening a second one.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { it } from 'node:test'
import { launch } from './harness.mjs'

it('opens the files it was started with and takes a later start\'s files', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'transmuto-open-'))
  for (const name of ['a.json', 'b 中文.json', 'c.json']) fs.writeFileSync(path.join(dir, name), '[{"x":1}]')
  // The first start gets a relative name and an absolute one, the way a file manager may pass them.
  const app = await launch({ args: [path.relative(process.cwd(), path.join(dir, 'a.json')), path.join(dir, 'b 中文.json')] })
  try {
    const { page } = app
    await page.getByTestId('file-1').getByText('b 中文.json').waitFor({ timeout: 20000 })
    assert.equal(await page.getByTestId('file-0').getByText('a.json').count(), 1)
    assert.equal(await page.getByTestId('files-count').textContent(), '2 files selected')
    // The first file's format is chosen as the source: the picker offers what JSON becomes.
    assert.match(await page.getByTestId('picker-note').textContent(), /JSON/)
    await page.getByTestId('pair-json-csv').waitFor()
    assert.equal(await page.getByTestId('pair-mp3-wav').count(), 0)

    const second = await app.startAgain([path.join(dir, 'c.json')])
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr)
    await page.getByTestId('file-2').getByText('c.json').waitFor({ timeout: 20000 })
    assert.equal(await page.getByTestId('files-count').textContent(), '3 files selected')
    // Still one window, and it keeps running.
    assert.equal(app.child.exitCode, null)
    await app.screenshot('open-with-three-files')
  } finally {
    await app.close()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})
