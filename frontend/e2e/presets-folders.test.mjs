// End-to-end: a folder added with "Keep folder structure" on comes back as the same tree in the
// output folder; a preset saved from the options panel survives a reload, applies from the
// keyboard and reaches the engine's request; deleting it removes it from the engine.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { chooseInSelect, launch, waitFor } from './harness.mjs'

const squash = (s) => (s ?? '').replace(/\s+/g, ' ').trim()

// Every regular file below `root`, hidden ones too, by path relative to it.
function filesBelow(root) {
  if (!fs.existsSync(root)) return []
  const out = []
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name)
      if (e.isDirectory()) walk(p)
      else if (e.isFile()) out.push(path.relative(root, p))
    }
  }
  walk(root)
  return out.sort()
}

// Records the StartConversion requests and the final progress events the engine sends.
async function recordStarts(page) {
  await page.evaluate(() => {
    window.__starts = []
    window.__ended = []
    const start = App.StartConversion
    App.StartConversion = (request) => (window.__starts.push(request), start(request))
    App.on('conversionProgress', (p) => ['completed', 'failed', 'cancelled'].includes(p.status) && window.__ended.push(p))
  })
}

const ended = (page, n) => waitFor(() => page.evaluate((n) => window.__ended.length >= n && window.__ended, n), 30000, 'the task to end')

describe('folders with their structure, and presets', () => {
  let app
  let dir
  let tree
  let outDir
  let single
  before(async () => {
    dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-pf-'))
    tree = path.join(dir, 'in', 'tree')
    const files = {
      'a.json': '[{"a":1,"b":2}]',
      'sub/b.json': '[{"b":2}]',
      'sub/deep/c.json': '[{"c":3}]',
      '.hidden/h.json': '[{"h":1}]',
      'notes.md': '# not JSON',
    }
    for (const [name, body] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(tree, name)), { recursive: true })
      fs.writeFileSync(path.join(tree, name), body)
    }
    single = path.join(dir, 'single.json')
    fs.writeFileSync(single, '[{"x":1,"y":2}]')
    outDir = path.join(dir, 'out')
    // Dialog answers, in order: the folder to add, then the output folder.
    app = await launch({ dialogs: [tree, outDir], dataDir: path.join(dir, 'home') })
    await app.page.getByTestId('pair-json-csv').waitFor()
  })
  after(async () => {
    if (app) await app.close()
    fs.rmSync(dir, { recursive: true, force: true })
  })

  it('converts an added folder into the same tree when the structure is kept', async () => {
    const { page } = app
    await recordStarts(page)
    await page.getByTestId('pair-json-csv').click()
    await page.getByTestId('keep-structure').waitFor()
    assert.equal(squash(await page.getByTestId('keep-structure').locator('label').first().textContent()), 'Keep folder structure')
    await page.getByTestId('keep-structure').locator('input').check()
    await page.getByTestId('browse-folder').click()
    await page.getByTestId('file-2').waitFor()
    assert.equal(await page.getByTestId('files-count').textContent(), '3 files selected')
    await page.getByTestId('output-dir').click()
    await page.locator(`[data-testid=output-dir] input[value="${outDir}"]`).waitFor()
    await page.getByTestId('start').click()
    const [done] = await ended(page, 1)
    assert.equal(done.status, 'completed')
    assert.equal(done.successCount, 3)
    assert.deepEqual(filesBelow(outDir), ['tree/a.csv', 'tree/sub/b.csv', 'tree/sub/deep/c.csv'])
    assert.equal(fs.readFileSync(path.join(outDir, 'tree/sub/deep/c.csv'), 'utf8'), 'c\n3\n')
    const [request] = await page.evaluate(() => window.__starts)
    assert.equal(request.keepStructure, true)
    assert.deepEqual(request.folders, [tree])
    assert.deepEqual(request.files, ['a.json', 'sub/b.json', 'sub/deep/c.json'].map((f) => path.join(tree, f)))
    await app.screenshot('presets-folders-1-tree')
  })

  it('saves a preset, finds it after a reload, applies it from the keyboard and deletes it', async () => {
    const { page } = app
    await page.reload()
    await page.getByTestId('pair-json-csv').click()
    await page.getByTestId('option-delimiter').waitFor()
    // The switch was remembered.
    assert.equal(await page.getByTestId('keep-structure').locator('input').isChecked(), true)
    await chooseInSelect(page, 'option-delimiter', 'Semicolon')

    await page.getByTestId('preset-menu').click()
    await page.getByTestId('preset-save-as').click()
    await page.getByTestId('preset-dialog').waitFor()
    // The name field has the focus; Enter saves.
    await page.keyboard.type('Semicolons')
    await page.keyboard.press('Enter')
    await page.getByTestId('preset-dialog').waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('preset-status').textContent(), 'Preset "Semicolons" saved')
    const stored = await page.evaluate(() => App.ListPresets('json', 'csv'))
    assert.deepEqual(stored.data, [{ name: 'Semicolons', from: 'json', to: 'csv', options: { delimiter: ';' } }])

    // A name that is taken is refused in the dialog, in the page's words.
    await page.getByTestId('preset-menu').click()
    await page.getByTestId('preset-save-as').click()
    await page.getByTestId('preset-name').locator('input').fill('Semicolons')
    await page.getByTestId('preset-save').click()
    await page.getByTestId('preset-dialog').getByText('A preset named "Semicolons" already exists.').waitFor()
    await page.getByTestId('preset-cancel').click()
    await page.getByTestId('preset-dialog').waitFor({ state: 'detached' })

    await page.reload()
    await recordStarts(page)
    await page.getByTestId('pair-json-csv').click()
    await page.getByTestId('option-delimiter').getByText('Comma (,)').waitFor()
    // From the keyboard: the menu button has its name, Enter opens it, arrows reach the preset.
    const button = page.getByTestId('preset-menu')
    assert.equal(await button.getAttribute('aria-label'), 'Presets')
    await button.focus()
    await page.keyboard.press('Enter')
    const item = page.getByTestId('preset-apply-Semicolons')
    await item.waitFor()
    assert.equal(await item.getAttribute('aria-label'), 'Apply preset Semicolons')
    const focused = () => item.evaluate((el) => el === document.activeElement)
    for (let i = 0; i < 6 && !(await focused()); i++) await page.keyboard.press('ArrowDown')
    assert.equal(await focused(), true, 'the arrow keys reach the preset')
    await page.keyboard.press('Enter')
    await page.getByTestId('option-delimiter').getByText('Semicolon (;)').waitFor()
    assert.equal(await page.getByTestId('preset-status').textContent(), 'Preset "Semicolons" applied')

    // The values applied are the ones the engine receives.
    await page.evaluate((file) => App.test.simulateDrop([file], 300, 300), single)
    await page.getByTestId('file-0').waitFor()
    await page.getByTestId('start').click()
    const [done] = await ended(page, 1)
    assert.equal(done.status, 'completed')
    const [request] = await page.evaluate(() => window.__starts)
    assert.equal(request.options.delimiter, ';')
    assert.equal(fs.readFileSync(path.join(outDir, 'single.csv'), 'utf8'), 'x;y\n1;2\n')

    await page.getByTestId('preset-menu').click()
    await page.getByTestId('preset-delete-Semicolons').click()
    await page.getByTestId('preset-apply-Semicolons').waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('preset-status').textContent(), 'Preset "Semicolons" deleted')
    assert.deepEqual((await page.evaluate(() => App.ListPresets('', ''))).data, [])
    await app.screenshot('presets-folders-2-presets')
  })
})
