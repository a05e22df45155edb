import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fakeShell'
import { requiredTool, useToolsStore } from './tools'

const status = (ffmpeg: boolean, calibre: boolean) => ({
  ffmpeg: { installed: ffmpeg, version: ffmpeg ? '5.1.6' : '', path: ffmpeg ? '/usr/bin/ffmpeg' : '' },
  calibre: { installed: calibre, version: calibre ? '7.6' : '', path: calibre ? '/usr/bin/ebook-convert' : '' },
})

// As the engine lists them: pairs that run an outside program name it.
const pairs = [
  { from: 'mp3', to: 'wav', category: 'audio', icon: 'i' },
  { from: 'wav', to: 'mp3', category: 'audio', icon: 'i', tool: 'ffmpeg' },
  { from: 'mp4', to: 'mkv', category: 'video', icon: 'i', tool: 'ffmpeg' },
  { from: 'epub', to: 'html', category: 'ebook', icon: 'i' },
  { from: 'epub', to: 'mobi', category: 'ebook', icon: 'i', tool: 'calibre' },
  { from: 'png', to: 'jpg', category: 'image', icon: 'i' },
  { from: 'odd', to: 'x', category: 'data', icon: 'i', tool: 'something-else' },
]

describe('the tool a pair needs', () => {
  const cases = [
    { pair: 'mp3->wav', tool: null },
    { pair: 'wav->mp3', tool: 'ffmpeg' },
    { pair: 'mp4->mkv', tool: 'ffmpeg' },
    { pair: 'epub->html', tool: null },
    { pair: 'epub->mobi', tool: 'calibre' },
    { pair: 'png->jpg', tool: null },
    // Not a program the page knows how to check: no notice rather than a wrong one.
    { pair: 'odd->x', tool: null },
    { pair: 'ogg->xyz', tool: null },
    { pair: 'mp4->', tool: null },
  ]
  it.each(cases)('$pair needs $tool', ({ pair, tool }) => {
    const [from, to] = pair.split('->')
    expect(requiredTool(pairs, from, to)).toBe(tool)
  })
})

let shell: FakeShell
beforeEach(() => {
  setActivePinia(createPinia())
  shell = installFakeShell()
})
afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('tool status', () => {
  it('asks the engine once per page, however often it is loaded', async () => {
    const s = useToolsStore()
    shell.api.GetToolStatus.mockResolvedValue({ success: true, data: status(true, false) })
    expect(s.isMissing('calibre')).toBe(false)
    await Promise.all([s.loadToolStatus(), s.loadToolStatus()])
    await s.loadToolStatus()
    expect(shell.api.GetToolStatus).toHaveBeenCalledTimes(1)
    expect(s.status?.ffmpeg.path).toBe('/usr/bin/ffmpeg')
    expect(s.isMissing('ffmpeg')).toBe(false)
    expect(s.isMissing('calibre')).toBe(true)
  })

  it('refreshes on request, keeping only the newest answer', async () => {
    const s = useToolsStore()
    const replies = shell.holdReplies('GetToolStatus')
    const first = s.loadToolStatus()
    const second = s.refreshToolStatus()
    expect(shell.api.GetToolStatus).toHaveBeenCalledTimes(2)
    replies[1]({ success: true, data: status(true, true) })
    await second
    replies[0]({ success: true, data: status(false, false) })
    await first
    expect(s.isMissing('ffmpeg')).toBe(false)
    expect(s.isMissing('calibre')).toBe(false)
    // A later load shares the refreshed answer instead of asking again.
    await s.loadToolStatus()
    expect(shell.api.GetToolStatus).toHaveBeenCalledTimes(2)
  })

  it('reports nothing missing while the status is unknown: refused or failed calls', async () => {
    const s = useToolsStore()
    shell.api.GetToolStatus.mockResolvedValueOnce({ success: false, error: { code: 'ERR_INVALID_REQUEST' } })
    await s.loadToolStatus()
    expect(s.status).toBeNull()
    expect(s.isMissing('ffmpeg')).toBe(false)
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    shell.api.GetToolStatus.mockRejectedValueOnce(new Error('no such method'))
    await s.refreshToolStatus()
    expect(log).toHaveBeenCalledWith('Failed to get tool status:', expect.any(Error))
    expect(s.isMissing('calibre')).toBe(false)
    // A refresh after a failure still fills the status.
    shell.api.GetToolStatus.mockResolvedValueOnce({ success: true, data: status(false, true) })
    await s.refreshToolStatus()
    expect(s.isMissing('ffmpeg')).toBe(true)
  })
})
