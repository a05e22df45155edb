// Accessibility of the real window: every view in Chinese shows no English beyond names that
// stay as they are, and axe-core finds no serious or critical fault in any view, in both
// languages and in each of the page's themes.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { describe, it } from 'node:test'
import { launch } from './harness.mjs'
import { chooseLanguage, pageTexts, themeNames, useTheme, walkFixture, walkViews } from './views.mjs'

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

// Latin-script words a Chinese page may show: the product's name, the language menu's entry for
// English, units, and the technical names the Chinese texts keep as they are. Format names and
// the test's own file names are added per run.
const ALLOWED = [
  'Transmuto', 'English', 'B', 'KB', 'MB', 'GB', 'Hz', 'kbps', 'px', 'fps', 'p', 'x',
  'CSS', 'HTML', 'UTF-8', 'GBK', 'GB2312', 'Tab', 'CD', 'FFmpeg', 'Calibre', 'PATH', 'https',
]

function latinWords(text) {
  return text.match(/[A-Za-z][A-Za-z0-9]*(?:[-.][A-Za-z0-9]+)*/g) ?? []
}

async function axeProblems(page) {
  const result = await page.evaluate(async (source) => {
    if (!window.axe) new Function(source)()
    const r = await window.axe.run(document, { resultTypes: ['violations'] })
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ')) }))
  }, axeSource)
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical')
}

function scratch(name) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', `transmuto-${name}-`))
}

describe('the Chinese page', () => {
  // A walk through eleven views; on a busy machine it takes longer than one ordinary test.
  it('shows no English in any view beyond names, units and formats', { timeout: 600000 }, async () => {
    const dir = scratch('zh')
    const fixture = walkFixture(dir)
    const app = await launch({ dialogs: fixture.dialogs, dataDir: path.join(dir, 'home') })
    try {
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
      const found = {}
      await walkViews(app, fixture, async (view) => {
        const english = latinWords(await pageTexts(page)).filter((w) => !allowed.has(w.toLowerCase()))
        if (english.length) found[view] = [...new Set(english)]
        await app.screenshot(`a11y-zh-${view}`)
      })
      assert.deepEqual(found, {})
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN')
    } finally {
      await app.close()
    }
  })
})

describe('axe-core in the real window', () => {
  for (const language of ['en-US', 'zh-CN']) {
    it(`finds no serious or critical fault in any view in ${language}, in every theme`, { timeout: 600000 }, async () => {
      const dir = scratch('axe')
      const fixture = walkFixture(dir)
      const app = await launch({ dialogs: fixture.dialogs, dataDir: path.join(dir, 'home') })
      try {
        const { page } = app
        await page.setViewportSize({ width: 1280, height: 800 })
        await page.getByTestId('pair-json-csv').waitFor()
        if (language !== 'en-US') await chooseLanguage(page, language)
        const themes = await themeNames(page)
        console.log(`# themes checked: ${themes.join(', ')}`)
        const found = {}
        await walkViews(app, fixture, async (view) => {
          for (const theme of themes) {
            await useTheme(page, theme)
            const problems = await axeProblems(page)
            if (problems.length) found[`${view} (${theme})`] = problems
          }
          await useTheme(page, themes[0])
          if (language === 'en-US') await app.screenshot(`a11y-en-${view}`)
        })
        assert.deepEqual(found, {}, JSON.stringify(found, null, 1))
      } finally {
        await app.close()
      }
    })
  }
})
