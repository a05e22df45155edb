// The Chinese window, walked once through every view: no English beyond names that stay as they
// are, and axe-core finds no serious or critical fault in any view, in each of the page's themes.
import assert from 'node:assert/strict'
import path from 'node:path'
import { before, after, describe, it } from 'node:test'
import { ALLOWED, VIEWS, axeProblems, latinWords, scratch } from './accessibility.mjs'
import { launch } from './harness.mjs'
import { chooseLanguage, pageTexts, themeNames, useTheme, walkFixture, walkViews } from './views.mjs'

describe('the Chinese page', () => {
  let app
  const visited = []
  const english = {}
  const faults = {}
  let themes = []
  let pageLanguage

  before(async () => {
    const dir = scratch('zh')
    const fixture = walkFixture(dir)
    app = await launch({ dialogs: fixture.dialogs, dataDir: path.join(dir, 'home') })
    const { page } = app
    await page.setViewportSize({ width: 1280, height: 800 })
    await page.getByTestId('pair-json-csv').waitFor()
    await chooseLanguage(page, 'zh-CN')
    const pairs = await page.evaluate(() => App.GetSupportedFormats())
    const allowed = new Set(
      [...ALLOWED, ...pairs.data.flatMap((p) => [p.from, p.to]), ...latinWords(fixture.input), ...latinWords(fixture.outDir)].map((w) =>
        w.toLowerCase(),
      ),
    )
    themes = await themeNames(page)
    await walkViews(app, fixture, async (view) => {
      visited.push(view)
      const words = latinWords(await pageTexts(page)).filter((w) => !allowed.has(w.toLowerCase()))
      if (words.length) english[view] = [...new Set(words)]
      await app.screenshot(`a11y-zh-${view}`)
      for (const theme of themes) {
        await useTheme(page, theme)
        const problems = await axeProblems(page)
        if (problems.length) faults[`${view} (${theme})`] = problems
      }
      await useTheme(page, themes[0])
    })
    pageLanguage = await page.evaluate(() => document.documentElement.lang)
  })
  after(async () => {
    if (app) await app.close()
  })

  it('shows no English in any view beyond names, units and formats', () => {
    assert.deepEqual(visited, VIEWS)
    assert.deepEqual(english, {})
    assert.equal(pageLanguage, 'zh-CN')
  })

  it('has no serious or critical axe-core fault in any view, in every theme', () => {
    assert.deepEqual(visited, VIEWS)
    assert.ok(themes.length >= 2, `themes checked: ${themes.join(', ')}`)
    assert.deepEqual(faults, {}, JSON.stringify(faults, null, 1))
  })
})
