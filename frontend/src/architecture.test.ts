// Views and components reach the desktop shell only through the stores: they may import types
// from the bridge module, never its functions, and never touch window.App.
import { describe, expect, it } from 'vitest'

const sources = import.meta.glob(['./components/*.vue', './views/*.vue', './App.vue'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>

const bridgeImport = /import\s+(?!type\s)[^'"]*from\s+['"][./]*bridge\/(desktop|mock)['"]/

describe('who calls the bridge', () => {
  it('finds the page sources', () => {
    expect(Object.keys(sources)).toEqual(expect.arrayContaining(['./App.vue', './components/TitleBar.vue', './views/HomeView.vue']))
  })

  it.each(Object.keys(sources))('%s does not call the bridge', (file) => {
    expect(sources[file], file).not.toMatch(bridgeImport)
    expect(sources[file], file).not.toMatch(/window\.App\b/)
  })

  it('the check catches a call import', () => {
    expect("import { invoke } from '../bridge/desktop'").toMatch(bridgeImport)
    expect("import { hasShell, type AppError } from '../bridge/desktop'").toMatch(bridgeImport)
    expect("import type { AppError } from '../bridge/desktop'").not.toMatch(bridgeImport)
  })
})

// Bridge methods are called through the typed functions of bridge/api.ts only: nothing else
// calls a method by its name.
const pageModules = import.meta.glob(['./**/*.ts', './**/*.vue', '!./**/*.test.ts', '!./bridge/**', '!./testing/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>

const byName = /import\s+\{[^}]*\b(call|invoke)\b[^}]*\}\s+from\s+['"][./]*bridge\/desktop['"]/

describe('who names bridge methods', () => {
  it('finds the stores', () => {
    expect(Object.keys(pageModules)).toEqual(expect.arrayContaining(['./stores/conversion.ts', './stores/history.ts']))
  })

  it.each(Object.keys(pageModules))('%s calls methods through api.ts', (file) => {
    expect(pageModules[file], file).not.toMatch(byName)
  })

  it('the check catches a call by name', () => {
    expect("import { call, onEvent } from '../bridge/desktop'").toMatch(byName)
    expect("import { onEvent, windowControls } from '../bridge/desktop'").not.toMatch(byName)
  })
})
