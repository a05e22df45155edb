// What the accessibility tests look for in a view: Latin-script words in the Chinese page, and
// axe-core's serious and critical findings.
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { settled } from './views.mjs'

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

// Latin-script words a Chinese page may show: the product's name, the language menu's entry for
// English, units, and the technical names the Chinese texts keep as they are. Format names and
// the test's own file names are added per run.
export const ALLOWED = [
  'Transmuto', 'English', 'B', 'KB', 'MB', 'GB', 'Hz', 'kbps', 'px', 'fps', 'p', 'x',
  'CSS', 'HTML', 'UTF-8', 'GBK', 'GB2312', 'Tab', 'CD', 'FFmpeg', 'Calibre', 'PATH', 'https',
]

export function latinWords(text) {
  return text.match(/[A-Za-z][A-Za-z0-9]*(?:[-.][A-Za-z0-9]+)*/g) ?? []
}

// The serious and critical faults axe-core finds in the page as it stands once its animations
// have ended (a half-faded colour is neither theme's).
export async function axeProblems(page) {
  await settled(page)
  const result = await page.evaluate(async (source) => {
    if (!window.axe) new Function(source)()
    const r = await window.axe.run(document, { resultTypes: ['violations'] })
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ')) }))
  }, axeSource)
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical')
}

// The views the walk stops at, in order: a walk that ends early fails the tests that read it.
export const VIEWS = [
  'workspace', 'language-menu', 'search-empty', 'pair-chosen', 'files', 'select-open',
  'progress', 'history', 'confirm', 'alert', 'update-dialog',
]

export function scratch(name) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', `transmuto-${name}-`))
}
