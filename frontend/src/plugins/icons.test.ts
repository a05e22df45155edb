import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { aliases } from 'vuetify/iconsets/mdi'
import { iconPaths } from './iconPaths'

// Every icon name the page or the engine can ask for must be among the bundled paths, or it
// would show as an empty box.
const pageSources = import.meta.glob(['../**/*.vue', '../**/*.ts', '!../**/*.test.ts', '!./iconPaths.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>

function engineSources(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e): string[] => {
    const p = path.join(dir, e.name)
    if (e.isDirectory()) return engineSources(p)
    return /\.(cpp|h)$/.test(e.name) ? [fs.readFileSync(p, 'utf8')] : []
  })
}

const namesIn = (text: string) => [...text.matchAll(/["'`](mdi-[a-z0-9-]+)["'`]|icon="(mdi-[a-z0-9-]+)"/g)].map((m) => m[1] ?? m[2])

describe('bundled icons', () => {
  it('has a path for every icon the page names', () => {
    const names = new Set(Object.values(pageSources).flatMap(namesIn))
    expect(names.size).toBeGreaterThan(30)
    expect([...names].filter((n) => !iconPaths[n])).toEqual([])
  })

  it("has a path for every icon the engine sends and for the toolkit's aliases", () => {
    const engine = new Set(engineSources(path.resolve(import.meta.dirname, '../../../backend')).flatMap(namesIn))
    expect(engine.size).toBeGreaterThan(10)
    const toolkit = Object.values(aliases).filter((v): v is string => typeof v === 'string')
    expect([...engine, ...toolkit].filter((n) => !iconPaths[n])).toEqual([])
  })

  it('holds SVG path data', () => {
    for (const [name, d] of Object.entries(iconPaths)) expect(d, name).toMatch(/^M[\d.\s,A-Za-z-]+$/)
  })
})
