// The English window, walked once through every view: axe-core finds no serious or critical
// fault in any of them, in each of the page's themes.
import assert from 'node:assert/strict'
import path from 'node:path'
import { describe, it } from 'node:test'
import { VIEWS, axeProblems, scratch } from './accessibility.mjs'
import { launch } from './harness.mjs'
import { themeNames, useTheme, walkFixture, walkViews } from './views.mjs'

describe('axe-core in the English window', () => {
  it('finds no serious or critical fault in any view, in every theme', async () => {
    const dir = scratch('axe')
    const fixture = walkFixture(dir)
    const app = await launch({ dialogs: fixture.dialogs, dataDir: path.join(dir, 'home') })
    try {
      const { page } = app
      await page.setViewportSize({ width: 1280, height: 800 })
      await page.getByTestId('pair-json-csv').waitFor()
      const themes = await themeNames(page)
      assert.ok(themes.length >= 2, `themes found: ${themes.join(', ')}`)
      const visited = []
      const found = {}
      await walkViews(app, fixture, async (view) => {
        visited.push(view)
        for (const theme of themes) {
          await useTheme(page, theme)
          const problems = await axeProblems(page)
          if (problems.length) found[`${view} (${theme})`] = problems
        }
        await useTheme(page, themes[0])
        await app.screenshot(`a11y-en-${view}`)
      })
      assert.deepEqual(visited, VIEWS)
      assert.deepEqual(found, {}, JSON.stringify(found, null, 1))
    } finally {
      await app.close()
    }
  })
})
