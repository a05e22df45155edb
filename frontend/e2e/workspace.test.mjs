// End-to-end: a whole conversion in the real program, the way a person does it, in both
// languages, with screenshots of each stage.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch, waitFor } from './harness.mjs'

// The page's message box: waits for it, reads its kind and text, answers it with one of its
// buttons ("ok" or "cancel") and waits for it to close.
async function answerBox(page, button) {
  const box = page.getByTestId('message-box')
  await box.waitFor()
  const shown = [await box.getAttribute('data-kind'), await page.getByTestId('message-box-text').textContent()]
  await page.getByTestId(`message-box-${button}`).click()
  await box.waitFor({ state: 'detached' })
  return shown
}

async function chooseInSelect(page, testId, itemText) {
  await page.getByTestId(testId).locator('.v-field').click()
  await page.locator('.v-overlay--active .v-list-item', { hasText: itemText }).first().click()
  await page.locator('.v-overlay--active .v-list-item').first().waitFor({ state: 'detached' }).catch(() => {})
}

describe('conversion workspace', () => {
  let app
  let dir
  let first
  let second
  let outDir
  before(async () => {
    dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-ws-'))
    first = path.join(dir, 'first.json')
    second = path.join(dir, 'second 中文.json')
    outDir = path.join(dir, 'out')
    fs.writeFileSync(first, JSON.stringify([{ a: 1, b: 'x' }, { a: 2, b: 'y' }]))
    fs.writeFileSync(second, JSON.stringify([{ c: 'z' }]))
    app = await launch({ dialogs: [[second], outDir], dataDir: path.join(dir, 'home') })
    await app.page.getByTestId('pair-json-csv').waitFor()
  })
  after(async () => {
    if (app) await app.close()
  })

  it('filters the pair grid by search and category', async () => {
    const { page } = app
    await app.screenshot('en-1-empty')
    const count = async () => Number(await page.getByTestId('pair-count').textContent())
    await page.getByTestId('format-search').locator('input').fill('YAML')
    await page.getByTestId('pair-json-yaml').waitFor()
    assert.equal(await count(), await page.locator('.format-card').count())
    assert.equal(await page.getByTestId('pair-json-csv').count(), 0)
    await chooseInSelect(page, 'category-select', 'Image')
    await page.getByTestId('formats-empty').waitFor()
    await page.getByTestId('format-search').locator('input').fill('')
    await page.getByTestId('pair-png-ico').waitFor()
    assert.equal(await page.getByTestId('pair-json-csv').count(), 0)
    await chooseInSelect(page, 'category-select', 'Data')
    await page.getByTestId('format-search').locator('input').fill('csv')
    await page.getByTestId('pair-json-csv').click()
    await page.getByTestId('option-delimiter').waitFor()
    // The chosen pair folds the picker into one line above the options.
    assert.equal((await page.getByTestId('pair-summary-text').textContent()).replace(/\s+/g, ' ').trim(), 'JSON → CSV')
    await app.screenshot('en-2-pair-chosen')
  })

  it('adds files by a drop and through the dialog, then picks the folder and an option', async () => {
    const { page } = app
    // Files dragged anywhere over the window show where they go; leaving takes the mark away.
    const dragTo = (paths, x, y) => page.evaluate(({ paths, x, y }) => App.test.simulateDrag(paths, x, y), { paths, x, y })
    await dragTo([first], 900, 300)
    await page.getByTestId('drop-overlay').waitFor()
    await app.screenshot('en-2b-dragging')
    await dragTo([], 0, 0)
    await page.getByTestId('drop-overlay').waitFor({ state: 'detached' })
    // Dropped on the pair picker, far from the drop zone: added all the same; the missing file
    // is named.
    const picker = await page.getByTestId('supported-formats').boundingBox()
    await page.evaluate(
      ({ files, x, y }) => App.test.simulateDrop(files, x, y),
      { files: [first, path.join(dir, 'missing.json')], x: Math.round(picker.x + 40), y: Math.round(picker.y + 40) },
    )
    await page.getByTestId('refused').getByText('1 file was not added: missing.json was not found').waitFor()
    await page.getByTestId('file-0').getByText('first.json').waitFor()
    await page.getByTestId('browse').click()
    await page.getByTestId('file-1').getByText('second 中文.json').waitFor()
    assert.equal(await page.getByTestId('files-count').textContent(), '2 files selected')
    assert.equal(await page.getByTestId('start').isDisabled(), true)
    await page.getByTestId('output-dir').click()
    await page.getByTestId('output-dir').locator('input').and(page.locator(`[value="${outDir}"]`)).waitFor()
    await chooseInSelect(page, 'option-delimiter', 'Semicolon')
    await page.getByTestId('option-delimiter').getByText('Semicolon (;)').waitFor()
    assert.equal(await page.getByTestId('start').isDisabled(), false)
    await app.screenshot('en-3-files-added')
  })

  it('converts, shows progress to the end with details, and opens the folder', async () => {
    const { page } = app
    await page.getByTestId('start').click()
    await page.getByTestId('progress-view').waitFor()
    await app.screenshot('en-4-converting')
    await page.getByTestId('task-status').getByText('Completed').waitFor({ timeout: 20000 })
    assert.equal(await page.getByTestId('files-completed').textContent(), 'Files Completed: 2 / 2')
    assert.equal(await page.getByTestId('overall-progress').textContent(), '100%')
    await page.getByTestId('toggle-details').click()
    await page.getByTestId('detail-1').getByText('second 中文.json').waitFor()
    assert.match(await page.getByTestId('detail-0').textContent(), /Completed/)
    assert.equal(fs.readFileSync(path.join(outDir, 'first.csv'), 'utf8'), 'a;b\n1;x\n2;y\n')
    await page.getByTestId('open-output').click()
    await waitFor(() => app.openedUrls().some((u) => u.startsWith('file://') && u.endsWith('/out')), 10000, 'the output folder')
    await app.screenshot('en-5-finished')
    await page.getByTestId('close-progress').click()
    await page.getByTestId('progress-view').waitFor({ state: 'detached' })
  })

  it('lists the finished task in the history without a refresh, deletes and clears with confirmation', async () => {
    const { page } = app
    // The task that just ended is there without a click of Refresh.
    const row = page.locator('[data-testid=history] tbody tr')
    await row.first().getByText('JSON').waitFor()
    assert.equal(await row.count(), 1)
    assert.match(await row.first().textContent(), /0 min ago/)
    await app.screenshot('en-6-history')
    await page.getByTestId('history-delete').click()
    await page.getByTestId('history-empty').waitFor()

    // A second run, then clearing: refused once, confirmed once.
    await page.getByTestId('start').click()
    await page.getByTestId('task-status').getByText('Completed').waitFor({ timeout: 20000 })
    await page.getByTestId('history-refresh').click()
    await row.first().getByText('CSV').waitFor()
    await page.getByTestId('history-clear').click()
    assert.deepEqual(await answerBox(page, 'cancel'), ['confirm', 'Clear all history? This cannot be undone.'])
    assert.equal(await page.getByTestId('history-count').textContent(), '1')
    await page.getByTestId('history-clear').click()
    assert.deepEqual(await answerBox(page, 'ok'), ['confirm', 'Clear all history? This cannot be undone.'])
    await page.getByTestId('history-empty').waitFor()
    await page.getByTestId('history-refresh').click()
    await page.getByTestId('history-empty').waitFor()
  })

  it('explains a refused start with the catalogue text of its error', async () => {
    const { page } = app
    fs.rmSync(first)
    await page.getByTestId('start').click()
    assert.deepEqual(await answerBox(page, 'ok'), ['alert', `Conversion failed: File not found: ${first}`])
    assert.equal(await page.getByTestId('files-count').textContent(), '2 files selected')
  })

  it('opens the update dialog and shows the answer', async () => {
    const { page } = app
    await page.getByTestId('update').click()
    await page.getByTestId('update-dialog').waitFor()
    assert.equal(await page.getByTestId('current-version').textContent(), '1.0.0')
    await page.getByTestId('update-alert').waitFor({ timeout: 40000 })
    await app.screenshot('en-7-update-dialog')
    await page.getByTestId('update-close').click()
  })

  it('switches to Chinese and stays Chinese after a restart', async () => {
    let { page } = app
    await page.getByTestId('language').click()
    await page.getByTestId('language-zh-CN').click()
    await page.getByText('转换为').first().waitFor()
    assert.equal(await page.getByTestId('files-count').textContent(), '已选择 2 个文件')
    await app.screenshot('zh-1-workspace')
    await page.getByTestId('update').click()
    await page.getByText('检查更新', { exact: true }).waitFor()
    await page.getByTestId('update-alert').waitFor({ timeout: 40000 })
    await app.screenshot('zh-2-update-dialog')
    await app.close()

    app = await launch({ dialogs: [], dataDir: path.join(dir, 'home') })
    page = app.page
    await page.getByText('选择文件').first().waitFor()
    await page.getByText('拖拽文件到此处').waitFor()
    await page.getByText('暂无转换历史').waitFor()
    const fontOk = await page.evaluate(() => document.fonts.check('16px "Noto Sans CJK SC"'))
    assert.equal(fontOk, true)
    await app.screenshot('zh-3-after-restart')
  })
})
