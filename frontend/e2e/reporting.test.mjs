// End-to-end: what the window reports about conversions, in both languages: failures in words a
// person reads (the tool's output behind Details), a cancel that reads as a cancel, progress that
// moves during a long FFmpeg job, a history that keeps itself current and never outgrows the
// window, an update check that admits failing, and the question before closing mid-conversion.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch } from './harness.mjs'

const tmp = process.env.TMPDIR ?? '/tmp'
const LANGUAGES = [
  { code: 'en-US', cancelled: 'Cancelled', failed: 'Failed', keep: 'Keep converting', close: 'Close and cancel', updateFailed: 'The update check failed' },
  { code: 'zh-CN', cancelled: '已取消', failed: '失败', keep: '继续转换', close: '关闭并取消', updateFailed: '检查更新失败' },
]

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args])

// A video that takes FFmpeg's WebM encoder a good while: `seconds` of a 1280x720 test picture.
function longVideo(dir, seconds = 20) {
  const file = path.join(dir, `long-${seconds}.mp4`)
  if (!fs.existsSync(file)) {
    ffmpeg('-f', 'lavfi', '-i', `testsrc2=size=1280x720:rate=30:duration=${seconds}`, '-c:v', 'libx264',
      '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', file)
  }
  return file
}

// The page's own state store: tasks are started the way the Start button starts them.
async function startFromPage(page, files, target, outDir) {
  return page.evaluate(async ({ files, target, outDir }) => {
    const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('conversion')
    store.clearFiles()
    await store.openFiles(files)
    await store.setTargetFormat(target)
    // The output folder comes from the folder dialog, answered by the dialog seam (launch's queue).
    if (store.outputDirectory !== outDir) await store.selectOutputDirectory()
    if (store.outputDirectory !== outDir) throw new Error(`output folder not set: "${store.outputDirectory}"`)
    await store.startConversion()
    return store.currentTaskID
  }, { files, target, outDir })
}

async function chooseLanguage(page, code) {
  await page.getByTestId('language').click()
  await page.getByTestId(`language-${code}`).click()
  await page.locator('.v-overlay--active .v-list-item').first().waitFor({ state: 'detached' }).catch(() => {})
}

// Records every conversionProgress event in the page, so tests wait on the engine's own events.
async function recordEvents(page) {
  await page.evaluate(() => {
    window.__events = []
    App.on('conversionProgress', (p) => window.__events.push(p))
  })
}
const eventsOf = (page, taskId) => page.evaluate((id) => window.__events.filter((e) => e.taskId === id), taskId)
const FINAL = ['completed', 'failed', 'cancelled']
async function waitForEnd(page, taskId, timeout = 180000) {
  await page.waitForFunction((id) => {
    const mine = window.__events.filter((e) => e.taskId === id)
    return mine.length > 0 && ['completed', 'failed', 'cancelled'].includes(mine.at(-1).status) && mine.at(-1).endTime
  }, taskId, { timeout, polling: 100 })
  return eventsOf(page, taskId)
}

describe('what the window reports', () => {
  let app
  let dir
  // Every task of this program writes here; no task of these tests leaves an output.
  let outDir
  before(async () => {
    dir = fs.mkdtempSync(path.join(tmp, 'transmuto-report-'))
    outDir = path.join(dir, 'out')
    app = await launch({ dialogs: [outDir], dataDir: path.join(dir, 'home') })
    await app.page.getByTestId('pair-json-csv').waitFor()
    await recordEvents(app.page)
  })
  after(async () => {
    if (app) await app.close()
  })

  // Each case: an input that fails, what the Details text must hold (the tool's own output, or the
  // engine's full error) and what the short line must not hold.
  const errorCases = [
    {
      name: 'a truncated MP4',
      make(d) {
        const whole = path.join(d, 'whole.mp4')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=2', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', whole)
        const bytes = fs.readFileSync(whole)
        const file = path.join(d, 'truncated.mp4')
        fs.writeFileSync(file, bytes.subarray(0, Math.floor(bytes.length / 3)))
        return file
      },
      target: 'webm',
      details: /moov atom not found|Invalid data found/,
    },
    {
      name: 'a text file named .epub',
      make(d) {
        const file = path.join(d, 'not-a-book.epub')
        fs.writeFileSync(file, 'just some words, not a ZIP archive\n'.repeat(20))
        return file
      },
      target: 'pdf',
      details: /zip|ZIP|Zip/,
    },
    {
      name: 'broken JSON',
      make(d) {
        const file = path.join(d, 'broken.json')
        fs.writeFileSync(file, '[{"a": 1,,}')
        return file
      },
      target: 'csv',
      details: /.+/,
    },
  ]

  for (const lang of LANGUAGES) {
    it(`shows each failure on one line and its whole story behind Details (${lang.code})`, async (t) => {
      const { page } = app
      await chooseLanguage(page, lang.code)
      const d = fs.mkdtempSync(path.join(dir, `errors-${lang.code}-`))
      for (const c of errorCases) {
        await t.test(c.name, async () => {
          const input = c.make(d)
          const stored = Number(await page.getByTestId('history-count').textContent())
          const taskId = await startFromPage(page, [input], c.target, outDir)
          assert.match(taskId, /.+/)
          const events = await waitForEnd(page, taskId)
          const file = events.at(-1).files[0]
          assert.equal(file.status, 'failed', JSON.stringify(file))
          await page.getByTestId('task-status').getByText(lang.failed, { exact: true }).waitFor()
          if (!(await page.getByTestId('details').isVisible().catch(() => false))) await page.getByTestId('toggle-details').click()
          const line = page.getByTestId('detail-0').getByTestId('file-error')
          const shown = (await line.textContent()).trim()
          // One line, cut: the row keeps its height whatever the text's length, the tooltip holds it all.
          const box = await page.getByTestId('detail-0').boundingBox()
          assert.ok(box.height <= 60, `row height ${box.height}`)
          assert.equal(await line.evaluate((el) => getComputedStyle(el.parentElement).whiteSpace), 'nowrap')
          assert.equal((await line.getAttribute('title')).trim(), shown)
          // The engine sends a code: the words come from the page's catalogue, short, no tool banner.
          assert.match(file.errorCode ?? '', /^ERR_[A-Z_]+$/, JSON.stringify(file))
          assert.ok(shown.length < 200, shown)
          assert.doesNotMatch(shown, /ffmpeg version|Traceback|configuration:|ERR_/)
          if (lang.code === 'zh-CN') assert.match(shown, /[\u4e00-\u9fff]/)
          await page.getByTestId('error-details-0').click()
          const text = page.getByTestId('error-details-text')
          await text.waitFor()
          assert.match(await text.inputValue(), c.details)
          await app.screenshot(`report-${lang.code}-error-${c.target}`)
          await page.getByTestId('error-details-copy').click()
          await page.getByTestId('error-details-copied').waitFor()
          await page.getByTestId('error-details-close').click()
          await page.getByTestId('error-details-dialog').waitFor({ state: 'detached' })
          // The ended task is in the history without a Refresh.
          await page.waitForFunction((n) => Number(document.querySelector('[data-testid=history-count]').textContent) === n + 1, stored, { timeout: 10000 })
        })
      }
    })
  }

  for (const lang of LANGUAGES) {
    it(`moves the figures during a long FFmpeg job, then a cancel reads "${lang.cancelled}" and stays (${lang.code})`, async () => {
      const { page } = app
      await chooseLanguage(page, lang.code)
      const input = longVideo(dir)
      // Every figure the page shows, as it shows them.
      await page.evaluate(() => {
        window.__figures = { overall: [], running: [], left: [] }
        const seen = () => {
          const overall = document.querySelector('[data-testid=overall-progress]')?.textContent
          const running = document.querySelector('[data-testid=running-percent]')?.textContent
          const left = document.querySelector('[data-testid=time-left]')?.textContent
          if (overall) window.__figures.overall.push(parseInt(overall, 10))
          if (running) window.__figures.running.push(parseInt(running, 10))
          if (left) window.__figures.left.push(left)
        }
        window.__figureObserver?.disconnect()
        window.__figureObserver = new MutationObserver(seen)
        window.__figureObserver.observe(document.body, { subtree: true, childList: true, characterData: true })
      })
      const taskId = await startFromPage(page, [input], 'webm', outDir)
      // Wait for the engine to report the file past 5 %, then for the page to show it.
      await page.waitForFunction((id) => window.__events.some((e) => e.taskId === id && e.files?.[0]?.progress > 5), taskId, { timeout: 120000, polling: 100 })
      await page.waitForFunction(() => window.__figures.running.some((v) => v > 5 && v < 100), null, { timeout: 10000 })
      // The main figure moves with the running file, and the time left is told.
      await page.waitForFunction(() => window.__figures.overall.some((v) => v > 0 && v < 100), null, { timeout: 10000 })
      await page.getByTestId('time-left').waitFor({ timeout: 30000 })
      assert.match(await page.getByTestId('time-left').textContent(), lang.code === 'en-US' ? /left$/ : /剩/)
      await page.getByTestId('time-elapsed').waitFor()
      await app.screenshot(`report-${lang.code}-running`)

      await page.getByTestId('cancel').click()
      const chip = page.getByTestId('task-status')
      await chip.getByText(lang.cancelled, { exact: true }).waitFor({ timeout: 30000 })
      assert.ok((await chip.getAttribute('class')).includes('bg-grey'))
      // The engine's own events say so too, and once every worker has stopped the page still does.
      const all = await waitForEnd(page, taskId)
      assert.ok(all.some((e) => e.status === 'cancelled'), JSON.stringify(all.map((e) => e.status)))
      await page.waitForFunction(async (id) => (await App.GetConversionProgress(id)).data?.endTime, taskId, { polling: 200, timeout: 60000 })
      assert.equal(await chip.textContent().then((s) => s.trim()), lang.cancelled)
      assert.equal(await page.getByTestId('cancel').count(), 0)
      // Nothing was converted: the figures say so rather than "1 / 1, 100 %".
      assert.equal(await page.getByTestId('overall-progress').textContent(), '0%')
      assert.match(await page.getByTestId('files-completed').textContent(), /: 0 \/ 1$/)
      assert.deepEqual(fs.existsSync(outDir) ? fs.readdirSync(outDir) : [], [])
      await app.screenshot(`report-${lang.code}-cancelled`)
    })
  }

  it('keeps the history within the window, old 30,000-character errors shown cut', async () => {
    const { page } = app
    const long = `FFmpeg conversion failed: command failed: exit status 1 Output: ffmpeg version 5.1 ${'configuration: --prefix=/usr '.repeat(1100)}`
    assert.ok(long.length > 30000)
    execFileSync('sqlite3', [path.join(app.home, 'Transmuto', 'data.db')], {
      input: `INSERT INTO conversion_history (task_id, source_format, target_format, file_count, output_dir, status, success_count, failed_count, error_message)
              VALUES ('old-row', 'mp4', 'webm', 1, '/tmp', 'failed', 0, 1, '${long}');`,
    })
    for (const [width, height] of [[1280, 800], [1366, 768]]) {
      await page.setViewportSize({ width, height })
      for (const lang of LANGUAGES) {
        await chooseLanguage(page, lang.code)
        await page.getByTestId('history-refresh').click()
        const cell = page.locator('[data-testid=history-error]').filter({ hasText: 'configuration:' }).first()
        await cell.waitFor()
        assert.equal(await cell.getAttribute('title'), long)
        const over = await page.evaluate(() => {
          const history = document.querySelector('[data-testid=history]')
          const right = Math.max(...[...history.querySelectorAll('*')].map((el) => el.getBoundingClientRect().right))
          const table = history.querySelector('.v-table__wrapper')
          return {
            page: document.scrollingElement.scrollWidth - window.innerWidth,
            main: document.querySelector('.app-main').scrollWidth - document.querySelector('.app-main').clientWidth,
            table: table.scrollWidth - table.clientWidth,
            right: right - window.innerWidth,
          }
        })
        assert.deepEqual(over.page <= 0 && over.main <= 0 && over.table <= 0, true, JSON.stringify(over))
        assert.ok(over.right <= 0, JSON.stringify(over))
        await page.locator('[data-testid=history]').scrollIntoViewIfNeeded()
        await app.screenshot(`report-${lang.code}-history-${width}x${height}`)
      }
    }
    // The count chip shows every stored task, not the rows of the page.
    const answer = await page.evaluate(() => App.GetConversionHistory(1, 0))
    assert.ok(answer.total > 1, JSON.stringify(answer).slice(0, 200))
    assert.equal(Number(await page.getByTestId('history-count').textContent()), answer.total)
  })

  for (const lang of LANGUAGES) {
    it(`says a failed update check failed, never "up to date" (${lang.code})`, async () => {
      const { page } = app
      await chooseLanguage(page, lang.code)
      const direct = await page.evaluate(() => App.CheckForUpdates())
      assert.equal(direct.success, false, JSON.stringify(direct))
      assert.equal(direct.error.code, 'ERR_NETWORK_ERROR')
      await page.getByTestId('update').click()
      const alert = page.getByTestId('update-dialog').getByTestId('update-alert')
      await alert.waitFor({ timeout: 60000 })
      assert.ok((await alert.textContent()).includes(lang.updateFailed), await alert.textContent())
      assert.equal(await page.getByTestId('latest-version').count(), 0)
      await app.screenshot(`report-${lang.code}-update-failed`)
      await page.getByTestId('update-close').click()
      await page.getByTestId('update-dialog').waitFor({ state: 'detached' })
    })
  }
})

describe('closing during a conversion', () => {
  let app
  let dir
  let outDir
  before(async () => {
    dir = fs.mkdtempSync(path.join(tmp, 'transmuto-close-'))
    outDir = path.join(dir, 'out')
    app = await launch({ dialogs: [outDir], dataDir: path.join(dir, 'home') })
    await app.page.getByTestId('pair-json-csv').waitFor()
    await recordEvents(app.page)
  })
  after(async () => {
    if (app) await app.close()
  })

  it('asks first; keeping goes on converting, closing cancels cleanly and ends the program', async () => {
    const { page } = app
    const input = longVideo(dir, 30)
    const taskId = await startFromPage(page, [input], 'webm', outDir)
    await page.waitForFunction((id) => window.__events.some((e) => e.taskId === id && e.files?.[0]?.progress > 0), taskId, { timeout: 120000, polling: 100 })
    const ffmpegChildren = () => {
      try {
        return execFileSync('pgrep', ['-f', `ffmpeg.*${path.basename(input)}`]).toString().trim().split('\n').filter(Boolean)
      } catch {
        return []
      }
    }
    assert.ok(ffmpegChildren().length > 0, 'FFmpeg runs')

    for (const lang of LANGUAGES) {
      await chooseLanguage(page, lang.code)
      await page.getByTestId('close').click()
      const dialog = page.getByTestId('close-confirm')
      await dialog.waitFor()
      assert.equal((await page.getByTestId('close-confirm-keep').textContent()).trim(), lang.keep)
      assert.equal((await page.getByTestId('close-confirm-close').textContent()).trim(), lang.close)
      await app.screenshot(`report-${lang.code}-close-question`)
      if (lang.code === 'en-US') {
        await page.getByTestId('close-confirm-keep').click()
        await dialog.waitFor({ state: 'detached' })
        // Still here, still converting: the engine keeps reporting the task as running.
        const before = (await eventsOf(page, taskId)).length
        await page.waitForFunction(({ id, n }) => window.__events.filter((e) => e.taskId === id).length > n, { id: taskId, n: before }, { timeout: 30000, polling: 100 })
        const now = await page.evaluate((id) => App.GetConversionProgress(id), taskId)
        assert.equal(now.data.status, 'running')
        assert.equal(app.child.exitCode, null)
      } else {
        // The window goes away under the click: that is the answer.
        await page.getByTestId('close-confirm-close').click({ noWaitAfter: true }).catch(() => {})
      }
    }
    const exit = await app.exitedWithin(30000)
    assert.equal(exit.code, 0, app.stderr())
    const left = fs.existsSync(outDir) ? fs.readdirSync(outDir) : []
    assert.deepEqual(left, [], 'no output and no .part file')
    assert.deepEqual(ffmpegChildren(), [], 'no FFmpeg left running')
    // The cancelled task is in the history.
    const rows = execFileSync('sqlite3', [path.join(app.home, 'Transmuto', 'data.db'), `SELECT status FROM conversion_history WHERE task_id = '${taskId}'`]).toString().trim()
    assert.match(rows, /cancelled|failed/)
  })
})
