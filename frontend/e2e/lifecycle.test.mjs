// The program ends cleanly on SIGTERM, as a session manager would stop it.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { it } from 'node:test'
import { launch } from './harness.mjs'

it('quits cleanly on SIGTERM and keeps its data', async () => {
  const app = await launch()
  try {
    const r = await app.page.evaluate(() => App.GetConversionHistory(10, 0))
    assert.deepEqual(r, { success: true, data: null, total: 0 })
    app.child.kill('SIGTERM')
    const { code, signal } = await app.exitedWithin(15000)
    assert.equal(signal, null)
    assert.equal(code, 0)
    assert.ok(fs.existsSync(path.join(app.home, 'Transmuto', 'data.db')))
    // The page's start-up update check cannot reach the endpoint from a closed network and says
    // so; any other error line is a fault.
    const errors = fs
      .readFileSync(path.join(app.home, 'Transmuto', 'logs', 'app.log'), 'utf8')
      .split('\n')
      .filter((l) => l.startsWith('ERROR: ') && !l.includes('Failed to check for updates:'))
    assert.deepEqual(errors, [])
  } finally {
    await app.close()
  }
})
