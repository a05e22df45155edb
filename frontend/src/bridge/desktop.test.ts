import { afterEach, describe, expect, it, vi } from 'vitest'
import { api } from './api'
import { call, desktop, hasShell, onEvent } from './desktop'
import { createMockApp } from './mock'

afterEach(() => {
  delete window.App
})

describe('desktop bridge module', () => {
  it('without a shell fails every call and delivers no event', async () => {
    expect(hasShell()).toBe(false)
    await expect(api.getAppInfo()).rejects.toThrow('no desktop shell')
    const stop = onEvent('conversionProgress', () => {})
    expect(typeof stop).toBe('function')
    expect(() => desktop().window.ready()).not.toThrow()
  })

  it('answers from the development mock once it is installed', async () => {
    window.App = createMockApp()
    expect(hasShell()).toBe(false)
    const r = await api.getAppInfo()
    expect(r.success).toBe(true)
    expect(r.data?.version).toBe('1.0.0')
    const tools = await api.getToolStatus()
    expect(tools.data?.ffmpeg.installed).toBe(true)
    expect(tools.data?.calibre.installed).toBe(false)
    const formats = await api.getFormats()
    expect(formats.data?.map((f) => f.id)).toContain('json')
    const unknown = await call('NoSuchMethod')
    expect(unknown.success).toBe(false)
  })

  it('uses window.App when the shell provides it and passes a failed call on as a rejection', async () => {
    const fail = vi.fn().mockRejectedValue(new Error('channel closed'))
    const throws = vi.fn(() => {
      throw new Error('not callable')
    })
    window.App = { isDesktop: true, GetConversionHistory: fail, SelectFiles: throws } as any
    expect(hasShell()).toBe(true)
    await expect(api.getConversionHistory(1, 2)).rejects.toThrow('channel closed')
    expect(fail).toHaveBeenCalledWith(1, 2)
    await expect(api.selectFiles()).rejects.toThrow('not callable')
  })

  it('unsubscribes event handlers', () => {
    window.App = createMockApp()
    const seen: unknown[] = []
    const stop = onEvent('closeRequested', (p) => seen.push(p))
    stop()
    expect(seen).toEqual([])
    expect(typeof desktop().off).toBe('function')
  })
})
