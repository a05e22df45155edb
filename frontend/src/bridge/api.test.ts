// The typed bridge against the engine's own method table: every method the engine dispatches has
// one function here, called with the number of arguments the engine expects, and nothing else.
import fs from 'node:fs'
import path from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { api } from './api'

afterEach(() => {
  delete window.App
})

// "Name" -> argument count, read from the handler table of backend/services/Bridge.cpp.
function engineMethods(): Map<string, number> {
  const source = fs.readFileSync(path.resolve(import.meta.dirname, '../../../backend/services/Bridge.cpp'), 'utf8')
  const methods = new Map<string, number>()
  for (const m of source.matchAll(/\{"([A-Za-z]+)",\s*\[\]\(AppService& a[^]*?Args(?: args)?\(m, j, (\d+)\)/g)) {
    methods.set(m[1], Number(m[2]))
  }
  return methods
}

// What each function of api.ts sends: the method name and the arguments, as the shell sees them.
function pageMethods(): Map<string, unknown[]> {
  const sent = new Map<string, unknown[]>()
  window.App = new Proxy({ isDesktop: true } as any, {
    get: (target, prop: string) =>
      prop in target ? target[prop] : (...args: unknown[]) => (sent.set(prop, args), Promise.resolve({ success: true })),
  })
  for (const fn of Object.values(api) as Array<(...a: unknown[]) => unknown>) {
    fn(...Array.from({ length: fn.length }, (_, i) => `arg${i}`))
  }
  return sent
}

describe('typed bridge', () => {
  it('reads the engine table', () => {
    const engine = engineMethods()
    expect(engine.size).toBeGreaterThan(20)
    expect(engine.get('GetConversionOptions')).toBe(2)
    expect(engine.get('SavePreset')).toBe(5)
  })

  it('has one function per engine method, with the arguments the engine takes', () => {
    const engine = engineMethods()
    const page = pageMethods()
    expect([...page.keys()].sort()).toEqual([...engine.keys()].sort())
    for (const [name, args] of page) expect(args.length, name).toBe(engine.get(name))
    expect(Object.keys(api)).toHaveLength(engine.size)
  })

  it('passes the arguments through in order', async () => {
    const save = vi.fn().mockResolvedValue({ success: true, data: { name: 'n', from: 'a', to: 'b', options: {} } })
    window.App = { isDesktop: true, SavePreset: save } as any
    const r = await api.savePreset('n', 'a', 'b', { q: 1 }, true)
    expect(save).toHaveBeenCalledWith('n', 'a', 'b', { q: 1 }, true)
    expect(r.data?.name).toBe('n')
  })
})
