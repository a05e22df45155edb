import { afterEach, describe, expect, it, vi } from 'vitest'
import { call, desktop, hasShell, onEvent } from './desktop'

afterEach(() => {
  delete window.App
})

describe('desktop bridge module', () => {
  it('falls back to the mock outside the program', async () => {
    expect(hasShell()).toBe(false)
    const r = await call<{ version: string }>('GetAppInfo')
    expect(r.success).toBe(true)
    expect(r.data?.version).toBe('1.0.0')
    const unknown = await call('NoSuchMethod')
    expect(unknown.success).toBe(false)
  })

  it('uses window.App when the shell provides it and turns rejections into failures', async () => {
    const fail = vi.fn().mockRejectedValue(new Error('channel closed'))
    window.App = { isDesktop: true, GetAppInfo: fail } as any
    expect(hasShell()).toBe(true)
    const r = await call('GetAppInfo', 1, 'two')
    expect(fail).toHaveBeenCalledWith(1, 'two')
    expect(r).toEqual({ success: false, error: { code: 'ERR_BRIDGE', params: { reason: 'Error: channel closed' } } })
  })

  it('unsubscribes event handlers', () => {
    const seen: unknown[] = []
    const stop = onEvent('x', (p) => seen.push(p))
    const mock = desktop()
    stop()
    expect(seen).toEqual([])
    expect(typeof mock.off).toBe('function')
  })
})
