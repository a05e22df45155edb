// The window with the keyboard alone: Tab reaches the controls in reading order with a visible
// ring, menus move with the arrows, Escape closes what was opened and the focus returns to the
// control that opened it.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launch } from './harness.mjs'
import { chooseLanguage, walkFixture } from './views.mjs'

// The focused element: its test id (or its nearest one's), its accessible name as the page
// states it, and whether a focus ring of at least 2 px is drawn around it or its field.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return null
    const owner = el.closest('[data-testid]')
    const ringOf = (e) => {
      const s = getComputedStyle(e)
      return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2
    }
    const field = el.closest('.v-field')
    return {
      id: owner?.getAttribute('data-testid') ?? el.tagName,
      name: el.getAttribute('aria-label') ?? el.textContent.trim().slice(0, 40),
      ring: ringOf(el) || (field !== null && ringOf(field)),
      inOverlay: el.closest('.v-overlay') !== null,
    }
  })
}

async function tabUntil(page, id, limit = 120) {
  const seen = []
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab')
    const f = await focused(page)
    if (f) seen.push(f)
    if (f?.id === id) return seen
  }
  throw new Error(`Tab never reached ${id}; went through ${seen.map((f) => f.id).join(' ')}`)
}

describe('keyboard walk', () => {
  let app
  let fixture
  before(async () => {
    const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'transmuto-keys-'))
    fixture = walkFixture(dir)
    app = await launch({ dialogs: fixture.dialogs, dataDir: path.join(dir, 'home') })
    await app.page.setViewportSize({ width: 1280, height: 800 })
    await app.page.getByTestId('pair-json-csv').waitFor()
  })
  after(async () => {
    if (app) await app.close()
  })

  it('tabs through the title bar first, each control named and ringed', async () => {
    const { page } = app
    const seen = await tabUntil(page, 'close')
    assert.deepEqual(
      seen.map((f) => f.id),
      ['language', 'theme-toggle', 'update', 'minimise', 'maximise', 'close'],
    )
    assert.deepEqual(
      seen.map((f) => f.name),
      ['Language', 'Dark theme', 'Check for updates', 'Minimise', 'Maximise', 'Close Transmuto'],
    )
    assert.ok(seen.every((f) => f.ring), JSON.stringify(seen))
  })

  it('opens the language menu, moves with the arrows and returns the focus on Escape', async (t) => {
    const { page } = app
    // Whatever happens here, the later steps find the page in English.
    t.after(async () => {
      await page.keyboard.press('Escape')
      await page.locator('.v-overlay--active').waitFor({ state: 'detached' }).catch(() => {})
      if ((await page.evaluate(() => document.documentElement.lang)) !== 'en') await chooseLanguage(page, 'en-US')
    })
    await page.getByTestId('language').focus()
    await page.keyboard.press('Enter')
    await page.locator('.v-overlay--active .v-list-item').first().waitFor()
    await page.keyboard.press('ArrowDown')
    let f = await focused(page)
    assert.equal(f?.id, 'language-en-US')
    await page.keyboard.press('ArrowDown')
    f = await focused(page)
    assert.equal(f?.id, 'language-zh-CN')
    assert.equal(f.ring, true)
    await page.keyboard.press('Escape')
    await page.locator('.v-overlay--active').waitFor({ state: 'detached' })
    assert.equal((await focused(page))?.id, 'language')

    // Down on the closed menu's button opens it on its first entry; chosen with Enter, the page
    // turns Chinese and the focus is back on the button.
    await page.keyboard.press('ArrowDown')
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'language-en-US')
    await page.keyboard.press('ArrowDown')
    assert.equal((await focused(page))?.id, 'language-zh-CN')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.lang === 'zh-CN')
    await page.getByRole('heading', { name: '转换为' }).waitFor()
    await page.locator('.v-overlay--active').waitFor({ state: 'detached' })
    assert.equal((await focused(page))?.id, 'language')
    assert.equal((await focused(page)).name, '界面语言')
    await page.keyboard.press('Enter')
    await page.locator('.v-overlay--active .v-list-item').first().waitFor()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.lang === 'en')
    await page.getByRole('heading', { name: 'Convert to' }).waitFor()
  })

  it('closes the update dialog with Escape and returns the focus to its button', async () => {
    const { page } = app
    await page.getByTestId('update').focus()
    await page.keyboard.press('Enter')
    await page.getByTestId('update-dialog').waitFor()
    await page.keyboard.press('Escape')
    await page.getByTestId('update-dialog').waitFor({ state: 'detached' })
    assert.equal((await focused(page))?.id, 'update')
  })

  it('reaches the files, the pair, the options and Start, all by keyboard', async () => {
    const { page } = app
    await page.getByTestId('pair-json-csv').click()
    await page.getByTestId('option-delimiter').waitFor()
    await page.getByTestId('close').focus()
    // The work area comes first: from the title bar, Tab goes to the files' buttons and the drop
    // zone before anything of the pair.
    const toDrop = await tabUntil(page, 'drop-zone')
    const ids = toDrop.map((f) => f.id)
    assert.deepEqual(ids, ['browse', 'browse-folder', 'drop-zone'])
    assert.ok(toDrop.every((f) => f.ring), JSON.stringify(toDrop.filter((f) => !f.ring)))
    await page.keyboard.press('Enter')
    await page.getByTestId('file-0').waitFor()

    // The read-only folder field is skipped; its button opens the folder dialog.
    await page.getByTestId('browse').focus()
    const toFolder = await tabUntil(page, 'choose-folder')
    assert.ok(!toFolder.some((f) => f.id === 'output-dir'), toFolder.map((f) => f.id).join(' '))
    assert.equal(toFolder.at(-1).name, 'Choose the output folder')
    await page.keyboard.press('Enter')
    await page.locator('[data-testid=output-dir] input:not([value=""])').waitFor()

    // Start, the chosen pair and its options all come after the files, before the history.
    const toHistory = await tabUntil(page, 'history-refresh')
    const after = toHistory.map((f) => f.id)
    assert.ok(['start', 'pair-change', 'option-delimiter'].every((id) => after.includes(id)), after.join(' '))
    assert.ok(toHistory.every((f) => f.ring), JSON.stringify(toHistory.filter((f) => !f.ring)))
    await page.getByTestId('start').focus()
    await page.keyboard.press('Enter')
    await page.getByTestId('close-progress').waitFor({ timeout: 30000 })
    const toProgress = await tabUntil(page, 'toggle-details')
    assert.ok(toProgress.every((f) => f.ring))
  })

  it('reaches the history buttons without scrolling the table, and confirms with the keyboard', async () => {
    const { page } = app
    await page.getByTestId('history-refresh').focus()
    await page.keyboard.press('Enter')
    await page.locator('[data-testid=history] tbody [data-testid=history-delete]').first().waitFor()
    const toDelete = await tabUntil(page, 'history-delete')
    assert.deepEqual(toDelete.slice(-2).map((f) => f.name), ['Open the output folder of this task', 'Delete this history entry'])
    const scrolled = await page.evaluate(() => document.querySelector('[data-testid=history] .v-table__wrapper').scrollLeft)
    assert.equal(scrolled, 0)

    // Clearing asks first; Escape answers no and gives the focus back to the clear button.
    await page.getByTestId('history-clear').focus()
    await page.keyboard.press('Enter')
    await page.getByTestId('message-box').waitFor()
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'message-box-ok')
    await page.keyboard.press('Escape')
    await page.getByTestId('message-box').waitFor({ state: 'detached' })
    assert.equal((await focused(page))?.id, 'history-clear')
    assert.equal(await page.locator('[data-testid=history] tbody [data-testid=history-delete]').count(), 1)
  })
})
