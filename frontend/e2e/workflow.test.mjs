// End-to-end: the workflow on the laptop screens people have (1280 x 800 and 1366 x 768), in both
// languages: the window fits the screen, the work area is in view without scrolling, the pair
// picker works from the keyboard and folds once a pair is chosen, files dropped anywhere join the
// list (folders expanded, the rest refused in one message), Start says why it waits, the output
// folder is remembered, outputs can go beside their inputs, mixed lists offer shared targets, and
// both themes keep text readable.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch, waitFor } from './harness.mjs'

const TEXT = {
  'en-US': {
    name: 'English',
    noFiles: 'Add files',
    noPair: 'Choose what to convert them to',
    noFolder: 'Choose an output folder',
    refused:
      '3 files were not added: odd.xyz is not a format Transmuto reads; d.csv cannot become CSV; notes.md cannot become CSV',
    three: '3 files selected',
    one: '1 file selected',
    hint: 'Column delimiter for CSV files',
    mixed: 'Your files are MP3, MP4: only targets they all share are shown.',
    noShared: 'Your files are MP3, MP4, MD: they have no target in common.',
    noSharedReason: 'These files have no target in common: remove some',
    blocked: 'These files cannot become WAV: a.json',
    beside: 'Same folder as each file',
  },
  'zh-CN': {
    name: '简体中文',
    noFiles: '请添加文件',
    noPair: '请选择要转换成的格式',
    noFolder: '请选择输出文件夹',
    refused: '有 3 个文件未添加：odd.xyz 不是 Transmuto 能读取的格式；d.csv 无法转换为 CSV；notes.md 无法转换为 CSV',
    three: '已选择 3 个文件',
    one: '已选择 1 个文件',
    hint: 'CSV 文件的列分隔符',
    mixed: '你的文件包含 MP3, MP4：只显示它们都能转换成的格式。',
    noShared: '你的文件包含 MP3, MP4, MD：它们没有共同的目标格式。',
    noSharedReason: '这些文件没有共同的目标格式，请移除一部分',
    blocked: '这些文件无法转换为 WAV：a.json',
    beside: '与各文件相同的文件夹',
  },
}

const squash = (s) => (s ?? '').replace(/\s+/g, ' ').trim()

// Inputs: two JSON files (one of 68 bytes), a folder with a JSON file, a CSV file below it and a
// hidden file, a file nothing reads, a Markdown file and two media files (never converted here).
function makeInputs(dir) {
  const files = {
    'a.json': JSON.stringify([{ name: 'first row', value: 1 }, { name: 'second row', value: 22222 }]),
    'b.json': '[{"k":"v"}]',
    'folder/c.json': '[{"c":3}]',
    'folder/sub/d.csv': 'x,y\n1,2\n',
    'folder/.hidden.json': '[]',
    'odd.xyz': 'odd',
    'notes.md': '# Notes\n',
    'song.mp3': 'not really audio',
    'clip.mp4': 'not really video',
  }
  for (const [name, body] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true })
    fs.writeFileSync(path.join(dir, name), body)
  }
  assert.equal(fs.statSync(path.join(dir, 'a.json')).size, 68)
  return (name) => path.join(dir, name)
}

// Every element of `testIds` lies inside the window below the title bar, and the main area has not
// scrolled.
async function assertInView(page, testIds) {
  const view = await page.evaluate((ids) => {
    const out = { height: window.innerHeight, width: window.innerWidth, scrolled: document.querySelector('.app-main').scrollTop, boxes: {} }
    for (const id of ids) {
      const el = document.querySelector(`[data-testid="${id}"]`)
      const r = el?.getBoundingClientRect()
      out.boxes[id] = r ? { top: r.top, bottom: r.bottom, left: r.left, right: r.right } : null
    }
    return out
  }, testIds)
  assert.equal(view.scrolled, 0)
  for (const id of testIds) {
    const b = view.boxes[id]
    assert.ok(b, `${id} is not shown`)
    assert.ok(b.top >= 48 && b.bottom <= view.height && b.left >= 0 && b.right <= view.width,
      `${id} is outside the ${view.width}x${view.height} view: ${JSON.stringify(b)}`)
  }
}

// Text colours against what lies behind them (own or inherited opacity included); returns the
// texts below AA (4.5:1, or 3:1 for large text). Disabled controls are exempt.
async function lowContrastTexts(page, selector) {
  // Entrance animations and colour transitions first come to rest.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  )
  return page.evaluate((selector) => {
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/)
      if (!m) return null
      const [r, g, b, a = 1] = m[1].split(',').map((x) => parseFloat(x))
      return { r, g, b, a }
    }
    const lum = ({ r, g, b }) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b)
    }
    const over = (top, under) => ({
      r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1,
    })
    const background = (el) => {
      const layers = []
      for (let e = el; e; e = e.parentElement) {
        const bg = parse(getComputedStyle(e).backgroundColor)
        if (bg && bg.a > 0) layers.push(bg)
        if (bg && bg.a === 1) break
      }
      return layers.reduceRight((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 })
    }
    const opacity = (el) => {
      let o = 1
      for (let e = el; e; e = e.parentElement) o *= parseFloat(getComputedStyle(e).opacity)
      return o
    }
    const bad = []
    for (const el of document.querySelectorAll(`${selector} *`)) {
      const own = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim()).map((n) => n.textContent.trim()).join(' ')
      if (!own || el.closest('.v-btn--disabled, [disabled], .start-btn')) continue
      const r = el.getBoundingClientRect()
      if (r.width === 0 || r.height === 0) continue
      const style = getComputedStyle(el)
      const bg = background(el)
      const fg = parse(style.color)
      fg.a *= opacity(el)
      const c = over(fg, bg)
      const [hi, lo] = [lum(c), lum(bg)].sort((x, y) => y - x)
      const ratio = (hi + 0.05) / (lo + 0.05)
      const size = parseFloat(style.fontSize)
      const large = size >= 24 || (size >= 18.66 && parseInt(style.fontWeight, 10) >= 700)
      if (ratio < (large ? 3 : 4.5)) bad.push(`${own} (${ratio.toFixed(2)})`)
    }
    return bad
  }, selector)
}

async function chooseLanguage(page, code) {
  await page.getByTestId('language').click()
  const other = code === 'en-US' ? 'zh-CN' : 'en-US'
  // The menu marks the language in use.
  const current = await page.evaluate(() => localStorage.getItem('app_language') ?? 'en-US')
  assert.equal(await page.getByTestId(`language-${current}`).getAttribute('aria-current'), 'true')
  assert.equal(await page.getByTestId(`language-${current === 'en-US' ? 'zh-CN' : 'en-US'}`).getAttribute('aria-current'), null)
  await page.getByTestId(`language-${code}`).click()
  await page.getByTestId(`language-${other}`).waitFor({ state: 'hidden' })
}

// Records the StartConversion requests the engine receives from the page.
async function recordStarts(page) {
  await page.evaluate(() => {
    window.__starts = []
    const start = App.StartConversion
    App.StartConversion = (request) => (window.__starts.push(request), start(request))
  })
}

const drop = (page, files, x, y) => page.evaluate(({ files, x, y }) => App.test.simulateDrop(files, x, y), { files, x, y })

async function centreOf(page, testId) {
  const b = await page.getByTestId(testId).boundingBox()
  return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) }
}

async function waitForFile(file, ms = 30000) {
  const end = Date.now() + ms
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`${file} was not written`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

for (const screen of [{ width: 1280, height: 800 }, { width: 1366, height: 768 }]) {
  const size = `${screen.width}x${screen.height}`
  describe(`workflow on a ${size} screen`, () => {
    let app
    let dir
    let input
    let outDir
    before(async () => {
      dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', `transmuto-flow-${size}-`))
      input = makeInputs(path.join(dir, 'in'))
      outDir = path.join(dir, 'out')
      app = await launch({ screen, dialogs: [outDir], dataDir: path.join(dir, 'home') })
      await app.page.getByTestId('pair-json-csv').waitFor()
    })
    after(async () => {
      if (app) await app.close()
      fs.rmSync(dir, { recursive: true, force: true })
    })

    it('opens a window of at most 90 % of the screen, with the close button in the corner', async () => {
      const { page } = app
      const win = await page.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }))
      // The view sits inside a 5 px resize border.
      assert.equal(win.w + 10, Math.floor(screen.width * 0.9))
      assert.equal(win.h + 10, Math.floor(screen.height * 0.9))
      const close = await page.getByTestId('close').boundingBox()
      assert.equal(Math.round(close.x + close.width), win.w)
      assert.equal(Math.round(close.y), 0)
    })

    it('follows the system theme at first start and keeps the switch\'s choice; both themes readable', async () => {
      const { page } = app
      const themeNow = () => page.evaluate(() => (document.querySelector('.v-application.v-theme--transmutoDark') ? 'dark' : 'light'))
      await page.emulateMedia({ colorScheme: 'dark' })
      await page.reload()
      await page.getByTestId('pair-json-csv').waitFor()
      assert.equal(await themeNow(), 'dark')
      assert.deepEqual(await lowContrastTexts(page, '[data-testid=work-area]'), [])
      await app.screenshot(`flow-${size}-dark-first-start`)
      await page.emulateMedia({ colorScheme: 'light' })
      await page.reload()
      await page.getByTestId('pair-json-csv').waitFor()
      assert.equal(await themeNow(), 'light')
      assert.deepEqual(await lowContrastTexts(page, '[data-testid=work-area]'), [])
      // The switch wins over the system from then on.
      await page.getByTestId('theme-toggle').click()
      assert.equal(await themeNow(), 'dark')
      await page.reload()
      await page.getByTestId('pair-json-csv').waitFor()
      assert.equal(await themeNow(), 'dark')
      await page.getByTestId('theme-toggle').click()
      assert.equal(await themeNow(), 'light')
    })

    for (const lang of ['en-US', 'zh-CN']) {
      const text = TEXT[lang]
      it(`${lang}: the work area first, a keyboard pair picker, drops anywhere and a start into a folder`, async () => {
        const { page } = app
        await page.reload()
        await page.getByTestId('pair-json-csv').waitFor()
        await chooseLanguage(page, lang)
        await recordStarts(page)
        assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.noFiles)
        await assertInView(page, ['drop-zone', 'format-search', 'category-select', 'pair-grid', 'start', 'start-reason-text'])
        await app.screenshot(`flow-${size}-${lang}-1-first-screen`)

        // The grid from the keyboard: Down moves a row, Right a card, Enter chooses.
        const first = page.locator('[data-testid=pair-grid] [role=option][tabindex="0"]')
        await first.focus()
        const index = () => page.evaluate(() => [...document.querySelectorAll('[data-testid=pair-grid] [role=option]')].indexOf(document.activeElement))
        const columns = await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid=pair-grid]')).gridTemplateColumns.split(' ').length)
        const before = await index()
        await page.keyboard.press('ArrowDown')
        assert.equal(await index(), before + columns)
        await page.keyboard.press('Home')
        for (let i = 0; i < 300; i++) {
          if ((await page.evaluate(() => document.activeElement?.dataset.testid)) === 'pair-json-csv') break
          await page.keyboard.press('ArrowRight')
        }
        await page.keyboard.press('Enter')
        await page.getByTestId('pair-summary').waitFor()
        assert.equal(squash(await page.getByTestId('pair-summary-text').textContent()), 'JSON → CSV')
        await page.getByTestId('option-delimiter').getByText(text.hint).waitFor()
        await assertInView(page, ['drop-zone', 'pair-summary', 'option-delimiter', 'start', 'start-reason-text'])

        // Dropped on the options, not on the drop zone: the folder is expanded (hidden file left
        // out); what the pair cannot take and what nothing reads are named in one message;
        // a repeat is ignored.
        const at = await centreOf(page, 'options-panel')
        await drop(page, [input('a.json'), input('b.json'), input('folder'), input('odd.xyz'), input('notes.md'), input('a.json')], at.x, at.y)
        await page.getByTestId('file-2').getByText('c.json').waitFor()
        assert.equal(squash(await page.getByTestId('refused').textContent()), text.refused)
        // The message keeps the height of its few lines; the list below gets the rest.
        const refusedBox = await page.getByTestId('refused').boundingBox()
        assert.ok(refusedBox.height < 110, `the refused-files message is ${refusedBox.height} px high`)
        assert.equal(await page.getByTestId('files-count').textContent(), text.three)
        assert.match(squash(await page.getByTestId('file-0').textContent()), /a\.json\s*68 B · json/)
        await assertInView(page, ['file-list', 'refused', 'pair-summary', 'option-delimiter', 'start'])
        await app.screenshot(`flow-${size}-${lang}-2-files`)

        // The folder: chosen once, remembered after a reload; or beside each input.
        const outInput = page.getByTestId('output-dir').locator('input')
        if (lang === 'en-US') {
          assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.noFolder)
          assert.equal(await page.getByTestId('start').isDisabled(), true)
          await page.getByTestId('output-dir').click()
          await page.locator(`[data-testid=output-dir] input[value="${outDir}"]`).waitFor()
          await assertInView(page, ['start'])
          await page.getByTestId('start').click()
          await waitForFile(path.join(outDir, 'c.csv'))
          await waitForFile(path.join(outDir, 'b.csv'))
          await waitForFile(path.join(outDir, 'a.csv'))
          const starts = await page.evaluate(() => window.__starts)
          assert.deepEqual(starts.map((r) => [r.files, r.targetFormat, r.outputDir, r.besideInput]), [
            [[input('a.json'), input('b.json'), input('folder/c.json')], 'csv', outDir, false],
          ])
        } else {
          assert.equal(await outInput.inputValue(), outDir)
          assert.equal(await page.getByTestId('start').isDisabled(), false)
          await page.getByTestId('beside-input').locator('input').check()
          assert.equal(await outInput.inputValue(), text.beside)
          const before = (await page.evaluate(() => App.GetConversionHistory(1, 0))).total
          await page.getByTestId('start').click()
          await waitForFile(input('folder/c.csv'))
          await waitForFile(input('a.csv'))
          await waitForFile(input('b.csv'))
          const starts = await page.evaluate(() => window.__starts)
          assert.deepEqual(starts.map((r) => [r.outputDir, r.besideInput]), [['', true]])
          // History names the folder that holds every input (and so every output).
          const history = await waitFor(async () => {
            const h = await page.evaluate(() => App.GetConversionHistory(1, 0))
            return h.total > before && h
          }, 30000, 'the history row')
          assert.equal(history.data[0].outputDir, path.dirname(input('a.json')))
          await page.getByTestId('beside-input').locator('input').uncheck()
        }
        await app.screenshot(`flow-${size}-${lang}-3-started`)
      })

      it(`${lang}: mixed lists offer shared targets, and a pair of another source blocks Start until its files go`, async () => {
        const { page } = app
        await page.reload()
        await page.getByTestId('pair-json-csv').waitFor()
        await recordStarts(page)
        const at = await centreOf(page, 'supported-formats')
        await drop(page, [input('song.mp3'), input('clip.mp4')], at.x, at.y)
        await page.getByTestId('file-1').waitFor()
        assert.equal(squash(await page.getByTestId('picker-note-text').textContent()), text.mixed)
        await page.getByTestId('pair-mp3-ogg').waitFor()
        assert.equal(await page.getByTestId('pair-mp3-m4a').count(), 0)
        assert.equal(await page.getByTestId('pair-json-csv').count(), 0)
        assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.noPair)
        await app.screenshot(`flow-${size}-${lang}-4-mixed`)
        // A third format with no target in common: said in the picker and under Start.
        await drop(page, [input('notes.md')], at.x, at.y)
        await page.getByTestId('file-2').waitFor()
        assert.equal(squash(await page.getByTestId('picker-note-text').textContent()), text.noShared)
        assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.noSharedReason)
        await page.getByTestId('remove-2').click()
        await page.getByTestId('pair-mp3-ogg').click()
        assert.equal(squash(await page.getByTestId('pair-summary-text').textContent()), 'MP3, MP4 → OGG')
        await page.getByTestId('clear-files').click()

        const one = await centreOf(page, 'drop-zone')
        await drop(page, [input('a.json')], one.x, one.y)
        await page.getByTestId('file-0').waitFor()
        assert.equal(await page.getByTestId('files-count').textContent(), text.one)
        await page.getByTestId('pair-json-csv').click()
        await page.getByTestId('pair-change').click()
        await page.getByTestId('pair-show-all').click()
        await page.getByTestId('pair-mp3-wav').click()
        assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.blocked)
        assert.equal(await page.getByTestId('start').isDisabled(), true)
        await page.getByTestId('start').click({ force: true })
        await page.getByTestId('remove-blocked').click()
        await page.getByTestId('drop-zone').waitFor()
        assert.equal(squash(await page.getByTestId('start-reason-text').textContent()), text.noFiles)
        assert.equal(squash(await page.getByTestId('pair-summary-text').textContent()), 'MP3 → WAV')
        assert.deepEqual(await page.evaluate(() => window.__starts), [])
      })
    }
  })
}

describe('a long list', () => {
  it('lists 1,000 dropped files and renders only the rows in view', async () => {
    const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-long-'))
    const files = Array.from({ length: 1000 }, (_, i) => {
      const file = path.join(dir, `f${String(i).padStart(4, '0')}.json`)
      fs.writeFileSync(file, '[]')
      return file
    })
    const app = await launch({ dataDir: path.join(dir, 'home') })
    try {
      const { page } = app
      await page.getByTestId('drop-zone').waitFor()
      await drop(page, files, 300, 300)
      await page.getByTestId('files-count').getByText('1000 files selected').waitFor({ timeout: 30000 })
      const rows = await page.locator('[data-testid=file-list] .file-item').count()
      assert.ok(rows > 0 && rows < 60, `${rows} rows rendered`)
      // Scrolled to the end, the last file is there. The list may still be sizing itself when the
      // count shows, so each poll scrolls to the end again until the row appears.
      await page.waitForFunction(() => {
        const el = document.querySelector('[data-testid=file-list] .v-virtual-scroll')
        if (!el) return false
        el.scrollTop = el.scrollHeight
        return [...el.querySelectorAll('.file-item')].some((row) => row.textContent.includes('f0999.json'))
      }, null, { timeout: 30000, polling: 100 })
      await page.getByText('f0999.json').waitFor()
    } finally {
      await app.close()
      fs.rmSync(dir, { recursive: true, force: true })
    }
  })
})
