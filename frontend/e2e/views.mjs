// Walks the window through each of its views the way a person reaches them, calling `visit`
// with the view's name at each stop: the workspace, the language menu, an empty search, a
// chosen pair with its options, files added, an open select, a finished task with its details,
// the history, the clear confirmation, a refused start's message, the update dialog.
import fs from 'node:fs'
import path from 'node:path'

// Input files and the dialog answers the walk needs; launch the program with `dialogs`.
export function walkFixture(dir) {
  const input = path.join(dir, 'rows.json')
  const outDir = path.join(dir, 'out')
  fs.writeFileSync(input, JSON.stringify([{ a: 1, b: 'x' }, { a: 2, b: 'y' }]))
  return { input, outDir, dialogs: [[input], outDir] }
}

const overlay = (page) => page.locator('.v-overlay--active')

export async function chooseLanguage(page, code) {
  await page.getByTestId('language').click()
  await page.getByTestId(`language-${code}`).click()
  await page.waitForFunction((c) => document.documentElement.lang === (c === 'zh-CN' ? 'zh-CN' : 'en'), code)
}

export async function walkViews(app, { input }, visit) {
  const { page } = app
  await page.getByTestId('pair-json-csv').waitFor()
  await visit('workspace')

  await page.getByTestId('language').click()
  await overlay(page).locator('.v-list-item').first().waitFor()
  await visit('language-menu')
  await page.keyboard.press('Escape')
  await overlay(page).waitFor({ state: 'detached' })

  await page.getByTestId('format-search').locator('input').fill('zzzz')
  await page.getByTestId('formats-empty').waitFor()
  await visit('search-empty')
  await page.getByTestId('format-search').locator('input').fill('')

  await page.getByTestId('pair-json-csv').click()
  await page.getByTestId('option-delimiter').waitFor()
  await visit('pair-chosen')

  await page.getByTestId('drop-zone').click()
  await page.getByTestId('file-0').waitFor()
  await page.getByTestId('output-dir').click()
  await page.locator('[data-testid=output-dir] input:not([value=""])').waitFor()
  await visit('files')

  await page.getByTestId('option-delimiter').locator('.v-field').click()
  await overlay(page).locator('.v-list-item').first().waitFor()
  await visit('select-open')
  await page.keyboard.press('Escape')
  await overlay(page).waitFor({ state: 'detached' })

  await page.getByTestId('start').click()
  await page.locator('[data-testid=progress-view] [data-testid=close-progress]').waitFor({ timeout: 30000 })
  await page.getByTestId('toggle-details').click()
  await page.getByTestId('detail-0').waitFor()
  await visit('progress')

  await page.getByTestId('history-refresh').click()
  await page.locator('[data-testid=history] tbody tr [data-testid=history-delete]').first().waitFor()
  await visit('history')

  await page.getByTestId('history-clear').click()
  await page.getByTestId('message-box').waitFor()
  await visit('confirm')
  await page.getByTestId('message-box-cancel').click()
  await page.getByTestId('message-box').waitFor({ state: 'detached' })

  fs.rmSync(input)
  await page.getByTestId('start').click()
  await page.locator('[data-testid=message-box][data-kind=alert]').waitFor()
  await visit('alert')
  await page.getByTestId('message-box-ok').click()
  await page.getByTestId('message-box').waitFor({ state: 'detached' })

  await page.getByTestId('update').click()
  await page.getByTestId('update-alert').waitFor({ timeout: 40000 })
  await visit('update-dialog')
  await page.getByTestId('update-close').click()
  await page.getByTestId('update-dialog').waitFor({ state: 'detached' })
}

// Every text the page shows or speaks: the visible text, and the names, titles and hints that
// screen readers read out.
export function pageTexts(page) {
  return page.evaluate(() => {
    const texts = [document.title, document.body.innerText]
    const attrs = ['aria-label', 'title', 'placeholder', 'alt', 'aria-valuetext', 'aria-roledescription']
    for (const el of document.querySelectorAll(attrs.map((a) => `[${a}]`).join(','))) {
      for (const a of attrs) {
        const v = el.getAttribute(a)
        if (v) texts.push(v)
      }
    }
    return texts.join('\n')
  })
}

// The page's own themes, its default first: Vuetify also carries built-in "light" and "dark"
// themes, which are tested only when the page makes one of them its default. The toolkit's
// theme is found among the values the page's root provides to its components.
const withTheme = (fn, arg) => `(() => {
  const provides = document.querySelector('#app').__vue_app__._context.provides
  const key = Object.getOwnPropertySymbols(provides).find((s) => s.description === 'vuetify:theme')
  return (${fn})(provides[key], ${JSON.stringify(arg)})
})()`

export function themeNames(page) {
  return page.evaluate(
    withTheme((theme) => {
      const current = theme.global.name.value
      const names = Object.keys(theme.themes.value).filter((n) => n === current || !['light', 'dark'].includes(n))
      return [current, ...names.filter((n) => n !== current)]
    }),
  )
}

// Switches the theme and resolves once the page has settled in it: cards and fields fade their
// colours over a few tenths of a second, and a check in between would see neither theme.
export async function useTheme(page, name) {
  await page.evaluate(
    withTheme((theme, n) => {
      theme.global.name.value = n
    }, name),
  )
  await settled(page)
}

// Resolves when every finite animation and transition on the page has finished (spinners and
// other endless ones excepted), after the next frame has started the ones a change just set off.
export function settled(page) {
  return page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    const finite = () => document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)
    for (let running = finite(); running.length > 0; running = finite()) {
      await Promise.all(running.map((a) => a.finished.catch(() => {})))
    }
  })
}
