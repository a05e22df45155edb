// End-to-end tests of the real program: the page, the bridge, events from worker threads, the
// dialog seam, file drops and quitting.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch, screenshotDir, waitFor } from './harness.mjs'

describe('desktop shell', () => {
  let app
  let input
  before(async () => {
    const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-e2e-in-'))
    input = path.join(dir, 'rows #1 中文.json')
    fs.writeFileSync(input, JSON.stringify([{ a: 1, b: 'x' }, { a: 2, b: 'y' }]))
    app = await launch({ dialogs: [[input, path.join(dir, 'missing.json')], path.join(dir, 'out'), null, { error: 'portal down' }] })
    console.log(`# screenshots in ${screenshotDir}; page ready after ${app.loadMs} ms`)
  })
  after(async () => {
    if (app) await app.close()
  })

  it('loads the page from the program and shows engine data', async () => {
    await app.page.getByTestId('pair-json-csv').waitFor()
    const count = Number(await app.page.getByTestId('pair-count').textContent())
    assert.ok(count > 40, `pairs shown: ${count}`)
    const background = await app.page.evaluate(() => getComputedStyle(document.body).backgroundColor)
    assert.equal(background, 'rgb(248, 250, 252)')
    await app.screenshot('loaded')
  })

  it('answers bridge calls, including wrong ones, exactly once', async () => {
    const results = await app.page.evaluate(async () => {
      const calls = [App.GetAppInfo(), App.NoSuchMethod(), App.GetFileInfo(42), App.GetConversionHistory(10, 0)]
      return Promise.all(calls)
    })
    assert.deepEqual(results[0], { success: true, data: { name: 'Transmuto', version: '1.0.0', versionCode: 100, productID: 1 } })
    assert.equal(results[1].error.code, 'ERR_INVALID_REQUEST')
    assert.equal(results[2].error.params.reason, 'GetFileInfo: argument 1 must be a text')
    assert.deepEqual(results[3], { success: true, data: null })
  })

  it('answers dialogs through the seam and drops unreadable picks', async () => {
    const picked = await app.page.evaluate(() => App.SelectFiles())
    assert.equal(picked.success, true)
    assert.equal(picked.data.length, 1)
    assert.equal(picked.data[0].path, input)
    assert.equal(picked.data[0].format, 'json')
    const folder = await app.page.evaluate(() => App.SelectOutputDirectory())
    assert.equal(folder.data, path.join(path.dirname(input), 'out'))
    const cancelled = await app.page.evaluate(() => App.SelectFiles())
    assert.deepEqual(cancelled, { success: true, data: [] })
    const failed = await app.page.evaluate(() => App.SelectOutputDirectory())
    assert.deepEqual(failed.error, { code: 'ERR_FILE_NO_PERMISSION', params: { reason: 'portal down' } })
  })

  it('delivers progress events from worker threads in order', async () => {
    const outDir = path.join(path.dirname(input), 'out')
    const events = await app.page.evaluate(
      async ({ file, outDir }) => {
        const seen = []
        const done = new Promise((resolve) => {
          const stop = App.on('conversionProgress', (p) => {
            seen.push(p)
            if (p.status === 'completed' && p.overallProgress === 100 && p.endTime) {
              stop()
              resolve()
            }
          })
        })
        const started = await App.StartConversion({ files: [file], targetFormat: 'csv', outputDir: outDir })
        if (!started.success) return { started }
        await done
        return { started, seen }
      },
      { file: input, outDir },
    )
    assert.equal(events.started.success, true, JSON.stringify(events.started))
    const mine = events.seen.filter((e) => e.taskId === events.started.data.taskId)
    assert.equal(mine[0].status, 'running')
    assert.equal(mine.at(-1).status, 'completed')
    for (let i = 1; i < mine.length; i++) assert.ok(mine[i].overallProgress >= mine[i - 1].overallProgress)
    assert.equal(fs.readFileSync(path.join(outDir, 'rows #1 中文.csv'), 'utf8'), 'a,b\n1,x\n2,y\n')
    await app.page.getByTestId('task-status').getByText('Completed').waitFor()
  })

  it('turns a desktop drop into a page event with full paths', async () => {
    // Outside the drop zone nothing is added; on it the file joins the list.
    await app.page.evaluate((file) => App.test.simulateDrop([file], 5, 60), input)
    const zone = await app.page.getByTestId('drop-zone').boundingBox()
    const at = { x: Math.round(zone.x + zone.width / 2), y: Math.round(zone.y + zone.height / 2) }
    await app.page.evaluate(({ file, at }) => App.test.simulateDrop([file], at.x, at.y), { file: input, at })
    await app.page.getByTestId('file-0').getByText(path.basename(input)).waitFor()
    assert.equal(await app.page.getByTestId('files-count').textContent(), '1 files selected')
    assert.equal(app.page.url().startsWith('app://ui/'), true, 'the page must not navigate to the file')
    await app.screenshot('dropped')
  })

  it('opens folders as file URLs and refuses other schemes', async () => {
    const r = await app.page.evaluate(() => App.OpenOutputFolder('/tmp/a b/#c%d/中文'))
    assert.equal(r.success, true)
    await app.page.evaluate(() => App.window.openExternal('javascript:alert(1)'))
    await app.page.evaluate(() => App.window.openExternal('https://example.org/download?a=1'))
    // The calls are handled in order, so once the last address is recorded the refused one
    // has been decided.
    await waitFor(() => app.openedUrls().includes('https://example.org/download?a=1'), 10000, 'the web address')
    assert.deepEqual(app.openedUrls(), [
      'file:///tmp/a%20b/%23c%25d/%E4%B8%AD%E6%96%87',
      'https://example.org/download?a=1',
    ])
  })

  it('keeps the page in place and sends web links to the browser', async () => {
    await app.page.evaluate(() => {
      const a = document.createElement('a')
      a.href = 'https://example.org/help'
      a.textContent = 'help'
      a.id = 'web-link'
      document.body.appendChild(a)
      a.click()
      location.href = 'file:///etc/passwd'
    })
    await waitFor(() => app.openedUrls().includes('https://example.org/help'), 10000, 'the link in the browser')
    assert.ok(app.page.url().startsWith('app://ui/'), app.page.url())
    assert.equal(await app.page.evaluate(() => document.getElementById('web-link')?.textContent), 'help')
    assert.ok(!app.openedUrls().some((u) => u.startsWith('file:///etc')))
  })

  it('serves only what the build holds: 404 and traversal refused', async () => {
    const outcomes = await app.page.evaluate(async () => {
      const load = (src) =>
        new Promise((resolve) => {
          const s = document.createElement('script')
          s.src = src
          s.onload = () => resolve('loaded')
          s.onerror = () => resolve('error')
          document.head.appendChild(s)
        })
      const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href)
      return {
        missing: await load('app://ui/assets/missing.js'),
        traversal: await load('app://ui/..%2F..%2F..%2Fetc%2Fpasswd'),
        otherHost: await load('app://evil/index.html'),
        styles: css.length,
        mdiFont: document.fonts.check('24px "Material Design Icons"'),
      }
    })
    assert.equal(outcomes.missing, 'error')
    assert.equal(outcomes.traversal, 'error')
    assert.equal(outcomes.otherHost, 'error')
    assert.ok(outcomes.styles >= 1)
  })

  it('stops delivering events after unsubscribing', async () => {
    const counts = await app.page.evaluate(async () => {
      let a = 0
      let b = 0
      // Handlers run in the order they subscribed: one subscribed last has seen the drop after
      // every earlier handler did.
      const delivered = () => new Promise((resolve) => {
        const stop = App.on('filesDropped', () => { stop(); resolve() })
      })
      const stopA = App.on('filesDropped', () => a++)
      App.on('filesDropped', () => b++)
      let seen = delivered()
      App.test.simulateDrop(['/tmp/one.json'], 10, 10)
      await seen
      stopA()
      seen = delivered()
      App.test.simulateDrop(['/tmp/two.json'], 10, 10)
      await seen
      App.off('filesDropped')
      seen = delivered()
      App.test.simulateDrop(['/tmp/three.json'], 10, 10)
      await seen
      return { a, b }
    })
    assert.deepEqual(counts, { a: 1, b: 2 })
  })

  it('quits when the close button is pressed', async () => {
    // A DOM click runs the button's handler without depending on pointer delivery; the program
    // may be gone before the call returns.
    await app.page
      .evaluate(() => document.querySelector('[data-testid=close]').click())
      .catch(() => {})
    const { code } = await app.exitedWithin(15000)
    assert.equal(code, 0)
    const log = fs.readFileSync(path.join(app.home, 'Transmuto', 'logs', 'app.log'), 'utf8')
    assert.match(log, /Application started/)
  })
})
