import { afterEach, describe, expect, it, vi } from 'vitest'
import { desktop, hasShell, invoke, onEvent } from './desktop'

afterEach(() => {
  delete window.App
})

describe('desktop bridge module', () => {
  it('falls back to the mock outside the program', async () => {
    expect(hasShell()).toBe(false)
    const r = await invoke<{ version: string }>('GetAppInfo')
    expect(r.success).toBe(true)
    expect(r.data?.version).toBe('1.0.0')
    const tools = await invoke<Record<string, { installed: boolean }>>('GetToolStatus')
    expect(tools.data?.ffmpeg.installed).toBe(true)
    expect(tools.data?.calibre.installed).toBe(false)
    const unknown = await invoke('NoSuchMethod')
    expect(unknown.success).toBe(false)
  })

  it('uses window.App when the shell provides it and passes a failed call on as a rejection', async () => {
    const fail = vi.fn().mockRejectedValue(new Error('channel closed'))
    const throws = vi.fn(() => {
      throw new Error('not callable')
    })
    window.App = { isDesktop: true, GetAppInfo: fail, SelectFiles: throws } as any
    expect(hasShell()).toBe(true)
    await expect(invoke('GetAppInfo', 1, 'two')).rejects.toThrow('channel closed')
    expect(fail).toHaveBeenCalledWith(1, 'two')
    await expect(invoke('SelectFiles')).rejects.toThrow('not callable')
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
